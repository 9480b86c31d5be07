; Schema step 5: no structural change.
INSERT INTO version (versionnbr) VALUES (6);
