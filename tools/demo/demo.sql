-- Tabulon's demo database: a small shop with related tables, keys, indexes, a view, one column of
-- every MySQL type the translator maps, NULLs, binary values with leading and trailing zeros,
-- non-ASCII text and a table of 4,500 generated rows.
-- Load with: mariadb --default-character-set=utf8mb4 -uroot < tools/demo/demo.sql
-- Loading it again starts from scratch.

SET NAMES utf8mb4;
SET SESSION sql_mode = 'STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION';

DROP DATABASE IF EXISTS tabulon_demo;
CREATE DATABASE tabulon_demo DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE tabulon_demo;

CREATE TABLE customers (
  id int unsigned NOT NULL AUTO_INCREMENT,
  name varchar(100) NOT NULL,
  email varchar(191) DEFAULT NULL,
  country char(2) NOT NULL DEFAULT 'DE',
  created datetime NOT NULL,
  note text,
  PRIMARY KEY (id),
  UNIQUE KEY uq_customers_email (email),
  KEY idx_customers_country (country)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT INTO customers (id, name, email, country, created, note) VALUES
  (1, 'Anna Schmidt', 'anna@example.org', 'DE', '2011-03-05 14:03:07', NULL),
  (2, 'Seán O''Brien', 'sean@example.org', 'IE', '2012-07-21 09:30:00', 'Prefers "email" contact'),
  (3, 'Zoë Ærøskøbing', NULL, 'DK', '2013-01-01 00:00:00', 'Ærø 🌊 island'),
  (4, '東京 商事', 'tokyo@example.jp', 'JP', '2014-12-31 23:59:59', '日本語のメモ'),
  (5, 'Anna Schmidt', 'anna2@example.org', 'DE', '2015-06-15 12:00:00', 'Same name, other mailbox 😀');

CREATE TABLE products (
  code char(8) NOT NULL,
  variant smallint NOT NULL,
  title varchar(200) NOT NULL,
  price decimal(10,2) NOT NULL DEFAULT 0.00,
  weight_kg float DEFAULT NULL,
  PRIMARY KEY (code, variant),
  KEY idx_products_title (title)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT INTO products (code, variant, title, price, weight_kg) VALUES
  ('CHAIR', 1, 'Chair, oak', 129.90, 7.5),
  ('CHAIR', 2, 'Chair, beech', 119.00, 7.25),
  ('LAMP', 1, 'Lamp ''Lumière''', 49.95, NULL),
  ('TABLE', 1, 'Table — 160 cm', 499.00, 32);

CREATE TABLE orders (
  id bigint NOT NULL,
  customer_id int unsigned NOT NULL,
  ordered date NOT NULL,
  status enum('new','paid','shipped','cancelled') NOT NULL DEFAULT 'new',
  total decimal(12,2) DEFAULT NULL,
  PRIMARY KEY (id),
  KEY idx_orders_customer (customer_id),
  CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT INTO orders (id, customer_id, ordered, status, total) VALUES
  (1001, 1, '2020-01-10', 'paid', 259.80),
  (1002, 2, '2020-02-11', 'shipped', 49.95),
  (1003, 4, '2020-03-12', 'new', NULL),
  (1004, 1, '2020-04-13', 'cancelled', 0.00);

-- The composite foreign key names its columns in an order that sorts apart from the
-- referenced key's.
CREATE TABLE order_lines (
  order_id bigint NOT NULL,
  line smallint NOT NULL,
  product_variant smallint NOT NULL,
  product_code char(8) NOT NULL,
  quantity int NOT NULL DEFAULT 1,
  PRIMARY KEY (order_id, line),
  KEY idx_order_lines_product (product_code, product_variant),
  CONSTRAINT fk_order_lines_order FOREIGN KEY (order_id) REFERENCES orders (id),
  CONSTRAINT fk_order_lines_product FOREIGN KEY (product_code, product_variant)
    REFERENCES products (code, variant)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT INTO order_lines (order_id, line, product_variant, product_code, quantity) VALUES
  (1001, 1, 1, 'CHAIR', 2),
  (1002, 1, 1, 'LAMP', 1),
  (1003, 1, 1, 'TABLE', 1),
  (1003, 2, 2, 'CHAIR', 4);

-- One column of every type, in the order of the translator's type table.
CREATE TABLE all_types (
  id int NOT NULL,
  t_tinyint tinyint DEFAULT NULL,
  t_tinyint_u tinyint unsigned DEFAULT NULL,
  t_bool bool DEFAULT NULL,
  t_smallint smallint DEFAULT NULL,
  t_smallint_u smallint unsigned DEFAULT NULL,
  t_mediumint mediumint DEFAULT NULL,
  t_mediumint_u mediumint unsigned DEFAULT NULL,
  t_int int DEFAULT NULL,
  t_int_u int unsigned DEFAULT NULL,
  t_bigint bigint DEFAULT NULL,
  t_bigint_u bigint unsigned DEFAULT NULL,
  t_decimal decimal(10,2) DEFAULT NULL,
  t_numeric_wide numeric(50,10) DEFAULT NULL,
  t_float float DEFAULT NULL,
  t_float_ps float(7,3) DEFAULT NULL,
  t_double double DEFAULT NULL,
  t_real real DEFAULT NULL,
  t_bit1 bit(1) DEFAULT NULL,
  t_bit8 bit(8) DEFAULT NULL,
  t_char_latin char(10) CHARACTER SET latin1 DEFAULT NULL,
  t_varchar_latin varchar(50) CHARACTER SET latin1 DEFAULT NULL,
  t_varchar_latin_long varchar(300) CHARACTER SET latin1 DEFAULT NULL,
  t_char_uni char(10) DEFAULT NULL,
  t_varchar_uni varchar(50) DEFAULT NULL,
  t_varchar_uni_long varchar(3000) DEFAULT NULL,
  t_binary binary(4) DEFAULT NULL,
  t_varbinary varbinary(16) DEFAULT NULL,
  t_varbinary_long varbinary(9000) DEFAULT NULL,
  t_tinytext tinytext DEFAULT NULL,
  t_text text DEFAULT NULL,
  t_mediumtext mediumtext DEFAULT NULL,
  t_longtext longtext DEFAULT NULL,
  t_tinyblob tinyblob DEFAULT NULL,
  t_blob blob DEFAULT NULL,
  t_mediumblob mediumblob DEFAULT NULL,
  t_longblob longblob DEFAULT NULL,
  t_enum enum('small','medium','large') DEFAULT NULL,
  t_set set('red','green','blue') DEFAULT NULL,
  t_json json DEFAULT NULL,
  t_date date DEFAULT NULL,
  t_time time DEFAULT NULL,
  t_time3 time(3) DEFAULT NULL,
  t_datetime datetime DEFAULT NULL,
  t_datetime6 datetime(6) DEFAULT NULL,
  t_timestamp timestamp NULL DEFAULT NULL,
  t_timestamp3 timestamp(3) NULL DEFAULT NULL,
  t_year year DEFAULT NULL,
  t_geometry geometry DEFAULT NULL,
  t_point point DEFAULT NULL,
  t_linestring linestring DEFAULT NULL,
  t_polygon polygon DEFAULT NULL,
  t_multipoint multipoint DEFAULT NULL,
  t_multilinestring multilinestring DEFAULT NULL,
  t_multipolygon multipolygon DEFAULT NULL,
  t_geometrycollection geometrycollection DEFAULT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Row 1: ordinary values. Row 2: the edges (extremes, zeros in binary values, quotes, an
-- emoji), all of them values SQL Server can hold. Row 3: NULL everywhere but the key.
INSERT INTO all_types VALUES (
  1, 42, 200, 1, -1234, 60000, -8388608, 16777215, -2147483648, 4294967295,
  -9223372036854775808, 12345678901234567890, 12345.67, 1234567890123456789012345678.0123456789,
  1.5, 1234.567, 2.718281828459045, 3.25,
  b'1', b'10100101',
  'latin', 'Müller', REPEAT('x', 300), 'unicode', 'Grüße, 東京', REPEAT('ü', 3000),
  0x01020304, 0xCAFE, REPEAT(0xAB, 9000),
  'tiny', 'a text', 'a medium text', 'a long text',
  0x00, 0x0102, 0x00FF00, 0xDEADBEEF,
  'medium', 'red,blue', '{"a": 1, "b": [true, null]}',
  '2011-03-05', '14:03:07', '14:03:07.045', '2011-03-05 14:03:07', '2011-03-05 14:03:07.123456',
  '2011-03-05 14:03:07', '2011-03-05 14:03:07.045', 2011,
  ST_GeomFromText('POINT(1 2)'), ST_GeomFromText('POINT(3 4)'),
  ST_GeomFromText('LINESTRING(0 0,1 1,2 1)'), ST_GeomFromText('POLYGON((0 0,4 0,4 4,0 4,0 0))'),
  ST_GeomFromText('MULTIPOINT(0 0,1 1)'), ST_GeomFromText('MULTILINESTRING((0 0,1 1),(2 2,3 3))'),
  ST_GeomFromText('MULTIPOLYGON(((0 0,1 0,1 1,0 0)))'),
  ST_GeomFromText('GEOMETRYCOLLECTION(POINT(1 1),LINESTRING(0 0,1 1))')
), (
  2, -128, 255, 0, 32767, 0, 8388607, 0, 2147483647, 0,
  9223372036854775807, 18446744073709551615, -0.01, 0,
  -0.25, 0, 1e300, -1e-300,
  b'0', b'00000001',
  '', 'O''Brien', 'it''s', '''', 'O''Brien 😀', 'Ærø “quoted” 🌊',
  0x00FF0000, 0x00FF00, 0x0000,
  '', 'line one
line two', 'tab	inside', 'back\\slash',
  X'', 0x0A, 0x000000, 0x00,
  'small', '', '[]',
  '1000-01-01', '23:59:59', '00:00:00.000', '9999-12-31 23:59:59', '1000-01-01 00:00:00.000000',
  '1970-01-01 00:00:01', '2038-01-19 03:14:07.999', 1901,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL
);
INSERT INTO all_types (id) VALUES (3);

-- A legacy table with zero dates: SQL Server has none, so they travel as NULL.
CREATE TABLE legacy_events (
  id int NOT NULL,
  happened datetime NOT NULL DEFAULT '0000-00-00 00:00:00',
  due date NOT NULL DEFAULT '0000-00-00',
  label varchar(40) NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

INSERT INTO legacy_events (id, happened, due, label) VALUES
  (1, '2019-05-01 10:00:00', '2019-05-31', 'set'),
  (2, '0000-00-00 00:00:00', '0000-00-00', 'never happened'),
  (3, '2020-02-29 00:00:00', '0000-00-00', 'no due date');

-- 4,500 generated rows, for the transfer's progress lines.
SET SESSION max_recursive_iterations = 10000;
CREATE TABLE audit_log (
  id int NOT NULL,
  customer_id int unsigned DEFAULT NULL,
  action varchar(20) NOT NULL,
  logged datetime NOT NULL,
  payload varbinary(8) DEFAULT NULL,
  PRIMARY KEY (id),
  KEY idx_audit_log_action (action),
  CONSTRAINT fk_audit_log_customer FOREIGN KEY (customer_id) REFERENCES customers (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT INTO audit_log (id, customer_id, action, logged, payload)
WITH RECURSIVE seq (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 4500)
SELECT n,
       IF(n % 7 = 0, NULL, n % 5 + 1),
       ELT(n % 3 + 1, 'login', 'view', 'logout'),
       '2021-01-01 00:00:00' + INTERVAL n MINUTE,
       IF(n % 11 = 0, NULL, UNHEX(LPAD(HEX(n), 8, '0')))
FROM seq;

CREATE VIEW customer_orders AS
  SELECT c.id AS customer_id, c.name AS customer_name, count(o.id) AS order_count, sum(o.total) AS order_total
  FROM customers c LEFT JOIN orders o ON o.customer_id = c.id
  GROUP BY c.id, c.name;
