; Schema step 3: no structural change.
INSERT INTO version (versionnbr) VALUES (4);
