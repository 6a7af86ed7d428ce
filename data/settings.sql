-- The settings database (data source "Tillwright"): users, installation settings, shop texts,
-- remembered products, customers and payment methods.

CREATE TABLE USER (
    userId INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT,
    code TEXT,
    power TEXT
);

-- Row id 1 is the login row; the row whose directLogin is 6 is the settings row, made by the
-- first start.
CREATE TABLE USER_SET (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    userName TEXT,
    userPower TEXT,
    directLogin REAL,
    set1 TEXT,
    set2 TEXT,
    set3 TEXT,
    set4 TEXT,
    set5 TEXT,
    set6 TEXT,
    set7 TEXT,
    set8 TEXT,
    set9 TEXT,
    set10 TEXT
);

CREATE TABLE INFO (
    id TEXT,
    shopName TEXT,
    ifSave TEXT,
    remark1 TEXT,
    remark2 TEXT,
    saler TEXT,
    showPrice TEXT,
    set2 TEXT,
    set3 TEXT,
    set4 TEXT,
    set5 TEXT,
    set6 TEXT,
    set7 TEXT,
    set8 TEXT,
    set9 TEXT,
    set10 TEXT
);

CREATE TABLE PRODUCT_NAME (
    productId INTEGER PRIMARY KEY AUTOINCREMENT,
    items TEXT,
    price TEXT
);

CREATE TABLE SALER (
    customerId INTEGER PRIMARY KEY AUTOINCREMENT,
    items TEXT,
    standby TEXT
);

CREATE TABLE AUTO_NUM (
    paymentId INTEGER PRIMARY KEY AUTOINCREMENT,
    num TEXT,
    standby1 TEXT
);

CREATE INDEX USER_name ON USER (name);
CREATE INDEX PRODUCT_NAME_items ON PRODUCT_NAME (items);
CREATE INDEX SALER_items ON SALER (items);
CREATE INDEX SALER_standby ON SALER (standby);
CREATE INDEX AUTO_NUM_standby1 ON AUTO_NUM (standby1);

-- What a new shop starts with.
INSERT INTO USER (name, code, power) VALUES ('admin', '', '管理员');

INSERT INTO USER_SET (id, userName, userPower, directLogin, set1, set2, set3, set4, set5, set6, set7, set8, set9, set10)
VALUES (1, 'admin', '管理员', 0, '0', '0', '', '0', '', '', '', '', '', '');

INSERT INTO INFO (id, shopName, ifSave, remark1, remark2, saler, showPrice, set2, set3, set4, set5, set6, set7, set8,
                  set9, set10)
VALUES ('1', '我的小店', '1', '谢谢惠顾，欢迎再次光临！', '1', '0', '1', '0', '0', '', '0', '0', '0', '1', '0', '0');

INSERT INTO AUTO_NUM (num, standby1) VALUES ('1', '');
