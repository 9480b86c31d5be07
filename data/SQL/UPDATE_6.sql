; Schema step 6: no structural change.
INSERT INTO version (versionnbr) VALUES (7);
