; Schema step 1: no structural change.
INSERT INTO version (versionnbr) VALUES (2);
