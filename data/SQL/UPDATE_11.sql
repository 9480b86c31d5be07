; Schema step 11: no structural change.
INSERT INTO version (versionnbr) VALUES (12);
