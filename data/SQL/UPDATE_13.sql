; Schema step 13: no structural change.
INSERT INTO version (versionnbr) VALUES (14);
