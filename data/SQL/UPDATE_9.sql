; Schema step 9: no structural change.
INSERT INTO version (versionnbr) VALUES (10);
