; Schema step 4: no structural change.
INSERT INTO version (versionnbr) VALUES (5);
