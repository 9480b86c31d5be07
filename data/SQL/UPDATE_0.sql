; First schema: schema versions, the catalogue and the settings store.
; Lines beginning with ";" or "@" are comments; statements end with ";".
; Date-times are REAL days since 30 December 1899; durations are REAL days.

CREATE TABLE version (
  versionnbr INTEGER NOT NULL
);

CREATE TABLE title (
  row_id INTEGER PRIMARY KEY AUTOINCREMENT,
  trackId INTEGER,
  filename TEXT NOT NULL,
  filesize64 INTEGER,
  imported REAL,
  filedate REAL,
  TrackNumber INTEGER,
  piccount INTEGER,
  duration REAL,
  trackGain REAL,
  albumGain REAL,
  bitrate INTEGER,
  userflag INTEGER,
  isVbr BOOLEAN,
  SampleRate INTEGER,
  Channelmode INTEGER,
  rating INTEGER,
  id3year INTEGER,
  TrackName TEXT,
  Genre TEXT,
  bpm TEXT,
  Fingerprint TEXT,
  Artist TEXT,
  Album TEXT,
  AlbumArtist TEXT,
  comment TEXT,
  vendor TEXT,
  conductor TEXT,
  composer TEXT,
  frequency INTEGER,
  EstimatedBitrate INTEGER,
  hasHole BOOLEAN,
  bps INTEGER,
  actualDuration REAL,
  md5sum TEXT,
  clippingcount INTEGER,
  clippingpercentage REAL,
  maxSilence REAL,
  specfilename TEXT
);

; Not unique: a rename may leave two rows with one name, and lookups take the first.
CREATE INDEX idx_title_filename ON title (filename);

CREATE TABLE settings (
  Key TEXT NOT NULL,
  value_i INTEGER,
  value_s TEXT,
  value_f REAL
);

; The store never writes two rows for one key.
CREATE UNIQUE INDEX idx_settings_key ON settings (Key);

INSERT INTO version (versionnbr) VALUES (1);
