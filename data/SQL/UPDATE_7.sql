; Schema step 7: no structural change.
INSERT INTO version (versionnbr) VALUES (8);
