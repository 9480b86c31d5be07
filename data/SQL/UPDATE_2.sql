; Schema step 2: no structural change.
INSERT INTO version (versionnbr) VALUES (3);
