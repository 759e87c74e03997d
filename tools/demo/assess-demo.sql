-- Two databases for the assessment: tables of many types, keys, indexes and foreign keys, views,
-- functions, procedures, triggers and an event. Some objects convert as they are, some with
-- changes, some need work. Load with the command-line client (routines and triggers need its
-- delimiter): mariadb --default-character-set=utf8mb4 -uroot < tools/demo/assess-demo.sql
-- Loading it again starts from scratch.

SET NAMES utf8mb4;
SET SESSION sql_mode = 'STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION';

DROP DATABASE IF EXISTS assess_shop;
DROP DATABASE IF EXISTS assess_hr;
CREATE DATABASE assess_shop DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE DATABASE assess_hr DEFAULT CHARACTER SET latin1 COLLATE latin1_swedish_ci;
USE assess_shop;

-- Converts as it is: types SQL Server has the same of.
CREATE TABLE countries (
  code char(2) CHARACTER SET latin1 NOT NULL,
  name varchar(60) CHARACTER SET latin1 NOT NULL,
  founded date DEFAULT NULL,
  PRIMARY KEY (code)
) ENGINE=InnoDB;

-- Widened types, ON UPDATE CURRENT_TIMESTAMP, a default left out.
CREATE TABLE customers (
  id int unsigned NOT NULL AUTO_INCREMENT,
  name varchar(100) NOT NULL,
  email varchar(191) DEFAULT NULL,
  country char(2) CHARACTER SET latin1 NOT NULL DEFAULT 'DE',
  created datetime NOT NULL,
  updated timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),
  note text,
  PRIMARY KEY (id),
  UNIQUE KEY uq_customers_email (email),
  KEY idx_customers_country (country),
  CONSTRAINT fk_customers_country FOREIGN KEY (country) REFERENCES countries (code)
) ENGINE=InnoDB;

-- A case-sensitive collation, CHECK clauses, a FULLTEXT index, set and enum, json.
CREATE TABLE products (
  id int NOT NULL,
  sku varchar(20) COLLATE utf8mb4_bin NOT NULL,
  name varchar(200) NOT NULL,
  price decimal(10,2) NOT NULL,
  weight float DEFAULT NULL,
  barcode bigint unsigned DEFAULT NULL,
  tags set('new','sale','eco') DEFAULT NULL,
  kind enum('book','music','film') NOT NULL DEFAULT 'book',
  doc json DEFAULT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY uq_products_sku (sku),
  FULLTEXT KEY ft_products_name (name),
  CONSTRAINT chk_price CHECK (price >= 0)
) ENGINE=InnoDB;

CREATE TABLE orders (
  id bigint NOT NULL AUTO_INCREMENT,
  customer_id int unsigned NOT NULL,
  placed datetime(3) NOT NULL,
  status tinyint NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_orders_customer (customer_id),
  CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id) ON DELETE CASCADE
) ENGINE=InnoDB;

-- A generated column, a composite key.
CREATE TABLE order_lines (
  order_id bigint NOT NULL,
  line smallint NOT NULL,
  product_id int NOT NULL,
  qty int NOT NULL,
  price decimal(10,2) NOT NULL,
  total decimal(12,2) AS (qty * price) STORED,
  PRIMARY KEY (order_id, line),
  CONSTRAINT fk_lines_order FOREIGN KEY (order_id) REFERENCES orders (id),
  CONSTRAINT fk_lines_product FOREIGN KEY (product_id) REFERENCES products (id)
) ENGINE=InnoDB;

-- A SPATIAL index; a key on part of a text column, which SQL Server cannot index.
CREATE TABLE stores (
  id int NOT NULL,
  location point NOT NULL,
  description text NOT NULL,
  PRIMARY KEY (id),
  SPATIAL KEY sp_stores_location (location),
  KEY idx_stores_description (description(100))
) ENGINE=InnoDB;

INSERT INTO countries VALUES ('DE', 'Germany', '1949-05-23'), ('IE', 'Ireland', '1922-12-06'), ('JP', 'Japan', NULL);
INSERT INTO customers (id, name, email, country, created, note) VALUES
  (1, 'Anna Schmidt', 'anna@example.org', 'DE', '2011-03-05 14:03:07', NULL),
  (2, 'Seán O''Brien', 'sean@example.org', 'IE', '2012-07-21 09:30:00', 'Prefers "email" contact'),
  (3, '東京 商事', 'tokyo@example.jp', 'JP', '2014-12-31 23:59:59', '日本語のメモ');
INSERT INTO products VALUES
  (1, 'BK-001', 'The Art of Data', 39.90, 0.8, 9780000000001, 'new,eco', 'book', '{"pages": 320}'),
  (2, 'MU-001', 'Blue Train', 12.50, 0.1, NULL, 'sale', 'music', NULL),
  (3, 'FI-001', 'Metropolis', 19.99, NULL, 18446744073709551615, NULL, 'film', '{"minutes": 153}');
INSERT INTO orders (id, customer_id, placed, status) VALUES (1, 1, '2024-01-02 10:00:00.125', 1), (2, 2, '2024-01-03 11:30:00.000', 0);
INSERT INTO order_lines (order_id, line, product_id, qty, price) VALUES (1, 1, 1, 2, 39.90), (1, 2, 2, 1, 12.50), (2, 1, 3, 3, 19.99);
INSERT INTO stores VALUES (1, ST_GeomFromText('POINT(13.4 52.5)'), 'Berlin, near the station');

DELIMITER //
CREATE FUNCTION with_tax(p decimal(10,2)) RETURNS decimal(12,2) DETERMINISTIC
RETURN round(p * 1.19, 2)//
CREATE FUNCTION log_price(p decimal(10,2)) RETURNS int
BEGIN
  INSERT INTO orders (customer_id, placed) VALUES (1, now());
  RETURN 1;
END//
CREATE PROCEDURE cheap_products(IN below decimal(10,2))
BEGIN
  SELECT id, name, price FROM products WHERE price < below ORDER BY id;
END//
CREATE PROCEDURE upsert_country(IN c char(2), IN n varchar(60))
BEGIN
  INSERT INTO countries (code, name) VALUES (c, n)
    ON DUPLICATE KEY UPDATE name = n;
END//
CREATE PROCEDURE add_country(IN c char(2), IN n varchar(60))
BEGIN
  -- a country already there stays as it is
  INSERT IGNORE INTO countries (code, name)
    VALUES (c, n);
END//
CREATE PROCEDURE trim_orders()
BEGIN
  -- the oldest cancelled orders first
  DELETE FROM orders WHERE status = 9
    ORDER BY placed LIMIT 100;
END//
CREATE PROCEDURE nightly()
BEGIN
  CALL trim_orders();
END//
CREATE PROCEDURE add_countries()
BEGIN
  CALL add_country('FR', 'France');
  CALL upsert_country('IE', 'Ireland');
END//
CREATE TRIGGER customers_name BEFORE INSERT ON customers FOR EACH ROW
SET NEW.name = trim(NEW.name)//
CREATE TRIGGER orders_placed AFTER INSERT ON orders FOR EACH ROW
UPDATE customers SET note = concat('last order ', NEW.id) WHERE id = NEW.customer_id//
CREATE TRIGGER orders_placed_too AFTER INSERT ON orders FOR EACH ROW FOLLOWS orders_placed
UPDATE customers SET email = lower(email) WHERE id = NEW.customer_id//
CREATE TRIGGER products_gone AFTER DELETE ON products FOR EACH ROW
BEGIN
  DELETE IGNORE FROM order_lines WHERE product_id = OLD.id;
END//
CREATE EVENT purge_orders ON SCHEDULE EVERY 1 DAY DO DELETE FROM orders WHERE status = 9//
DELIMITER ;

CREATE VIEW v_customer_orders AS
  SELECT c.name, o.id AS order_id, o.placed FROM customers c JOIN orders o ON o.customer_id = c.id;
CREATE VIEW v_prices AS SELECT id, name, with_tax(price) AS gross, ifnull(weight, 0) AS weight FROM products;
CREATE VIEW v_latest AS SELECT id, name FROM products ORDER BY id DESC LIMIT 2;
CREATE VIEW v_sku_match AS SELECT id, sku FROM products WHERE sku REGEXP '^[A-Z]{2}-';
CREATE VIEW v_sku_count AS SELECT count(*) AS n FROM v_sku_match;

USE assess_hr;

CREATE TABLE departments (
  id smallint NOT NULL,
  name varchar(80) NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB;

CREATE TABLE employees (
  id int NOT NULL AUTO_INCREMENT,
  department_id smallint NOT NULL,
  name varchar(120) NOT NULL,
  salary decimal(12,2) NOT NULL,
  hired date NOT NULL,
  photo mediumblob,
  active bit(1) NOT NULL DEFAULT b'1',
  PRIMARY KEY (id),
  KEY idx_employees_department (department_id),
  CONSTRAINT fk_employees_department FOREIGN KEY (department_id) REFERENCES departments (id)
) ENGINE=InnoDB;

CREATE TABLE salary_history (
  employee_id int NOT NULL,
  since date NOT NULL,
  salary decimal(12,2) NOT NULL,
  PRIMARY KEY (employee_id, since)
) ENGINE=InnoDB;

INSERT INTO departments VALUES (1, 'Engineering'), (2, 'Sales');
INSERT INTO employees (department_id, name, salary, hired, active) VALUES
  (1, 'Ada', 6100.00, '2019-04-01', b'1'), (1, 'Grace', 6400.00, '2018-09-15', b'1'), (2, 'Linus', 4800.00, '2021-01-10', b'0');
INSERT INTO salary_history VALUES (1, '2019-04-01', 5500.00), (1, '2021-04-01', 6100.00);

DELIMITER //
CREATE PROCEDURE raise_all(IN pct decimal(5,2))
BEGIN
  UPDATE employees SET salary = salary * (1 + pct / 100);
END//
DELIMITER ;

CREATE VIEW v_payroll AS
  SELECT d.name AS department, count(*) AS people, sum(e.salary) AS total
  FROM employees e JOIN departments d ON d.id = e.department_id GROUP BY d.name;
