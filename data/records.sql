-- The records database (data source "PosRecord"): stored sales, their lines and the receipt
-- number counter. The empty ledger template is made from the same script.

CREATE TABLE POS_RECORD (
    recordId INTEGER PRIMARY KEY AUTOINCREMENT,
    NO TEXT,
    date TEXT,
    money REAL,
    saler TEXT,
    number REAL,
    standby1 TEXT,
    standby2 TEXT,
    standby3 TEXT,
    standby4 TEXT
);

-- Lines come back in the order they were inserted (rowid order).
CREATE TABLE POS_RECORD_DETAIL (
    NO TEXT,
    name TEXT,
    num REAL,
    price REAL,
    money REAL,
    standby1 REAL
);

-- The highest id is the number of the current receipt.
CREATE TABLE AUTO_NUM (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    num TEXT
);

CREATE INDEX POS_RECORD_NO ON POS_RECORD (NO);
CREATE INDEX POS_RECORD_date ON POS_RECORD (date);
-- The sales a time range of the query window can list (no empty receipt number, cashier,
-- remark, customer, phone or payment): the engine takes their not-null conditions from here.
CREATE INDEX POS_RECORD_date_listed ON POS_RECORD (date) WHERE NO IS NOT NULL AND saler IS NOT NULL AND
    standby1 IS NOT NULL AND standby2 IS NOT NULL AND standby3 IS NOT NULL AND standby4 IS NOT NULL;
CREATE INDEX POS_RECORD_saler ON POS_RECORD (saler);
CREATE INDEX POS_RECORD_DETAIL_NO ON POS_RECORD_DETAIL (NO);
-- Whether a sale has a named line (or one of a given name) is answered from this index alone.
-- Partial, so that reading a sale's lines keeps the lines index and their stored order.
CREATE INDEX POS_RECORD_DETAIL_named ON POS_RECORD_DETAIL (NO, name) WHERE name IS NOT NULL;
