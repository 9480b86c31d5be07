; Schema step 8: no structural change.
INSERT INTO version (versionnbr) VALUES (9);
