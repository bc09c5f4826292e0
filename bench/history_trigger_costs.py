#!/usr/bin/env python3
"""Where the contact history's cost goes on SQLite, by hand after endpoint_bench --history.

Seeds a database as the endpoint benchmark does (orrindale-server seed-contacts, 10 owners of
10,000 contacts, and 1,000 more contacts of owner 7 that the updates change, one in ten with a
photo), then runs the endpoint's write transaction on copies of it with prepared statements (the
owner's counter, the write's origin, the contact insert or update the client sends, the origin
reset, the commit) from one connection and from two taking turns (as the endpoint's workers do at
8 connections: each write finds the other connection's change). Each variant changes one thing
of the history on its copy: off (keep_days 0), as shipped, one of its four indexes dropped, all
four dropped, a trigger step left out. Prints microseconds per write (median of the rounds) and
the pages each write adds to the write-ahead log.

Usage: bench/history_trigger_costs.py [--server build-bench/bin/orrindale-server] [--writes 2000]
                                      [--rounds 5]
"""

import argparse
import base64
import os
import random
import re
import shutil
import sqlite3
import statistics
import subprocess
import tempfile
import time

# The text columns the client's insert and update write.
COLUMNS = ["firstName", "lastName", "street", "postalCode", "city", "address", "birthday", "mobile", "email",
           "company", "comp_job_title", "comp_street", "comp_city", "comp_postalcode", "comp_country",
           "comp_phone", "comp_Mobile", "comp_Email", "comp_Web", "comp_web_Login_ID", "comp_web_LogPwd", "Notes"]
UPDATED = 1000
OWNER = 7
HISTORY = "endpoint_contact_history"
UPDATE_TRIGGER = "tallowpine_addressbook_history_UPDATE"
INSERT_TRIGGER = "tallowpine_addressbook_history_INSERT"
INDEXES = ["_contact", "_kind", "_age", "_photo"]


def connect(path):
    connection = sqlite3.connect(path, isolation_level=None, cached_statements=256)
    connection.execute("PRAGMA journal_mode=WAL")
    connection.execute("PRAGMA synchronous=NORMAL")
    return connection


def values(number):
    return ["Bench", "Runner", "12 Harbour Road", "1200", "Lisbon", "", "1980-01-12 00:00:00", "+351 912345678",
            "bench.runner@example.org", "Kestrel Freight", "Engineer"] + [""] * 10 + ["Edit %d" % number]


def seed(server, path):
    for owner in range(1, 11):
        subprocess.run([server, "seed-contacts", "--owner", str(owner), "--count", "10000", "--seed", str(owner),
                        "--db", "sqlite:" + path], check=True, stdout=subprocess.DEVNULL)
    connection = connect(path)
    generator = random.Random(7)
    connection.execute("BEGIN")
    for i in range(UPDATED):
        photo = base64.b64encode(generator.randbytes(12000)).decode() if i % 10 == 0 else ""
        connection.execute("INSERT INTO tallowpine_addressbook (CLSID, user_id, %s, user_image) VALUES (?, ?, %s, ?)"
                           % (", ".join(COLUMNS), ", ".join("?" * len(COLUMNS))),
                           ["upd-%d" % i, OWNER] + values(-1) + [photo])
    connection.execute("COMMIT")
    connection.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    connection.close()


def changed_trigger(name, change):
    def step(connection):
        sql = connection.execute("SELECT sql FROM sqlite_master WHERE name = ?", (name,)).fetchone()[0]
        new = change(sql)
        if new == sql:
            raise SystemExit("the trigger %s no longer holds what this variant leaves out" % name)
        connection.execute('DROP TRIGGER "%s"' % name)
        connection.execute(new)
    return step


def without_photo_keeping(sql):
    return re.sub(r'BEGIN INSERT INTO "endpoint_contact_photos".*?; INSERT INTO "%s"' % HISTORY,
                  'BEGIN INSERT INTO "%s"' % HISTORY, sql, flags=re.S)


def without_photo_lookup(sql):
    return re.sub(r'COALESCE\(\(SELECT MAX\(p\."row_id"\).*?\), 0\)', "0", sql, flags=re.S)


def without_origin_lookups(sql):
    return (sql.replace('(SELECT route FROM "endpoint_write_origin" WHERE id = 1)', "'client'")
            .replace('(SELECT account FROM "endpoint_write_origin" WHERE id = 1)', "1"))


def drop(suffix):
    return "DROP INDEX %s%s" % (HISTORY, suffix)


VARIANTS = {
    "history off (keep_days 0)": ["UPDATE endpoint_history_setting SET keep_days = 0"],
    "history on, as shipped": [],
    **{"on, without index %s%s" % (HISTORY, suffix): [drop(suffix)] for suffix in INDEXES},
    "on, without the four indexes": [drop(suffix) for suffix in INDEXES],
    "on, update without keeping the photo": [changed_trigger(UPDATE_TRIGGER, without_photo_keeping)],
    "on, update without the photo_id look-up": [changed_trigger(UPDATE_TRIGGER, without_photo_lookup)],
    "on, route and account as constants": [changed_trigger(UPDATE_TRIGGER, without_origin_lookups),
                                           changed_trigger(INSERT_TRIGGER, without_origin_lookups)],
}
KEYS = ["insert 1", "insert 2", "insert pages", "update 1", "update 2", "update pages"]

BUMP = ('INSERT INTO endpoint_owner_versions (user_id, version) VALUES (?, 1) '
        'ON CONFLICT(user_id) DO UPDATE SET version = version + 1')
ORIGIN = "UPDATE endpoint_write_origin SET route = ?, account = ? WHERE id = 1"
RESET = "UPDATE endpoint_write_origin SET route = 'other', account = 0 WHERE id = 1"
INSERT = "INSERT INTO tallowpine_addressbook (CLSID, user_id, %s, user_image) VALUES (?, ?, %s, '')" % (
    ", ".join(COLUMNS), ", ".join("?" * len(COLUMNS)))
UPDATE = "UPDATE tallowpine_addressbook SET %s WHERE CLSID = ? AND user_id = ?" % ", ".join(
    column + " = ?" for column in COLUMNS)


def write(connection, sql, parameters):
    connection.execute("BEGIN IMMEDIATE")
    connection.execute(BUMP, (OWNER,))
    connection.execute(ORIGIN, ("client", 1))
    connection.execute(sql, parameters)
    connection.execute(RESET)
    connection.execute("COMMIT")


def measure(prepared, work, variant, serial, writes):
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(work + suffix):
            os.remove(work + suffix)
    shutil.copy(prepared, work)
    first = connect(work)
    for step in VARIANTS[variant]:
        step(first) if callable(step) else first.execute(step)
    second = connect(work)

    def parameters(kind, number, tag):
        if kind == "insert":
            return ["hist-%d-%s-%d" % (serial, tag, number), OWNER] + values(number)
        return values(number) + ["upd-%d" % (number % UPDATED), OWNER]

    def kept():
        return first.execute("SELECT COUNT(*) FROM %s" % HISTORY).fetchone()[0]

    before = kept()
    result = {}
    for kind, sql in (("insert", INSERT), ("update", UPDATE)):
        for turns, connections in (("1", [first]), ("2", [first, second])):
            start = time.perf_counter()
            for i in range(writes):
                write(connections[i % len(connections)], sql, parameters(kind, i, turns))
            result["%s %s" % (kind, turns)] = (time.perf_counter() - start) / writes * 1e6
        # The pages of 200 more writes, counted in a log that is not checkpointed meanwhile.
        first.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        first.execute("PRAGMA wal_autocheckpoint=0")
        for i in range(200):
            write(first, sql, parameters(kind, writes + i, "pages"))
        result[kind + " pages"] = first.execute("PRAGMA wal_checkpoint(PASSIVE)").fetchone()[1] / 200
        first.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        first.execute("PRAGMA wal_autocheckpoint=1000")
    expected = 0 if variant.startswith("history off") else 2 * (2 * writes + 200)
    if kept() - before != expected:
        raise SystemExit("%s kept %d history rows for %d writes" % (variant, kept() - before, 2 * (2 * writes + 200)))
    first.close()
    second.close()
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default="build-bench/bin/orrindale-server")
    parser.add_argument("--writes", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        prepared, work = os.path.join(folder, "seeded.db"), os.path.join(folder, "work.db")
        seed(options.server, prepared)
        results = {variant: {key: [] for key in KEYS} for variant in VARIANTS}
        serial = 0
        for round_number in range(options.rounds):
            for variant in VARIANTS:
                serial += 1
                for key, value in measure(prepared, work, variant, serial, options.writes).items():
                    results[variant][key].append(value)
                print("round %d %-48s " % (round_number + 1, variant) +
                      "  ".join("%s %.1f" % (key, results[variant][key][-1]) for key in KEYS), flush=True)
    medians = {variant: {key: statistics.median(results[variant][key]) for key in KEYS} for variant in VARIANTS}
    off = medians["history off (keep_days 0)"]
    print("\n| variant | µs per insert, 1 connection / 2 taking turns | WAL pages per insert "
          "| µs per update, 1 / 2 | WAL pages per update |")
    print("|---|---:|---:|---:|---:|")
    for variant, m in medians.items():
        def extra(key):
            return "%.0f (%+.0f %%)" % (m[key], (m[key] / off[key] - 1) * 100)
        print("| %s | %s / %s | %.1f | %s / %s | %.1f |" % (variant, extra("insert 1"), extra("insert 2"),
                                                          m["insert pages"], extra("update 1"), extra("update 2"),
                                                          m["update pages"]))


if __name__ == "__main__":
    main()
