; Schema step 10: no structural change.
INSERT INTO version (versionnbr) VALUES (11);
