; Schema step 12: no structural change.
INSERT INTO version (versionnbr) VALUES (13);
