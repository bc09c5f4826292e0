#!/usr/bin/env python3
"""The endpoint on a Galera cluster, as a user of several endpoints would meet it: scripts/cluster
starts three nodes, an endpoint each and haproxy; four clients insert contacts of their own owners
through the balancer for 30 s while one node is killed (-9) and later started again. Then every
acknowledged insert must be found exactly once through every endpoint, a session made through one
endpoint must work on the others, and counts must agree everywhere. Run by scripts/test only with
RUN_CLUSTER_TESTS=1 (it takes about a minute and a half)."""
import http.client
import json
import os
import subprocess
import sys
import threading
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLUSTER = os.path.join(ROOT, "scripts", "cluster")
SERVER = os.path.join(ROOT, "build", "bin", "orrindale-server")
WRITERS = 4
SECONDS = 30


def envelope(kind, sql):
    sql = sql.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return ('<objAutCodeUser class_id="0" tracking_level="0" version="0"><DbExcute class_id="1" '
            'tracking_level="0" version="0"><m_strCmd>SQL_FIND</m_strCmd><m_strFindType>' + kind +
            '</m_strFindType><m_strFindSqlQuery>' + sql + '</m_strFindSqlQuery><m_strFindCondition> = '
            '</m_strFindCondition><m_strFindCol>None</m_strFindCol><m_strFindValue>NONE</m_strFindValue>'
            '<m_strRowStart>0</m_strRowStart><m_strRowEnd>50</m_strRowEnd></DbExcute><AutoCode_UUID>NONE'
            '</AutoCode_UUID><User_FirstName>NONE</User_FirstName><User_lastname>NONE</User_lastname>'
            '<User_email>NONE</User_email><User_mobile>NONE</User_mobile><Code_ftpServer>NONE</Code_ftpServer>'
            '<User_image>NONE</User_image></objAutCodeUser>')


def post(port, path, body, token=None, content_type="application/xml"):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    headers = {"Content-Type": content_type}
    if token:
        headers["Authorization"] = "Bearer " + token
    try:
        connection.request("POST", path, body, headers)
        response = connection.getresponse()
        return response.status, response.read().decode("utf-8", "replace")
    except OSError as failure:
        return 0, str(failure)
    finally:
        connection.close()


def log_in(port, user):
    status, body = post(port, "/api/example/login", json.dumps({"username": user, "password": user + "-pw-1"}),
                        content_type="application/json")
    return json.loads(body)["token"] if status == 200 else None


def count(port, token, owner):
    status, body = post(port, "/api/example/jsondata",
                        envelope("COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='%d'" % owner),
                        token)
    return int(json.loads(body)["AUTOCODE"]["total"]) if status == 200 else None


def ids(port, token, owner, total):
    status, body = post(port, "/api/example/jsondata",
                        envelope("QUERY", " SELECT CLSID FROM tallowpine_addressbook where  user_id    = %d  LIMIT 0, %d"
                                 % (owner, total + 10)), token)
    if status != 200:
        return None
    return [row["CLSID"] for row in json.loads(body)["AUTOCODE"]]


def main():
    lines = subprocess.run([CLUSTER, "up", "3"], check=True, capture_output=True, text=True).stdout.splitlines()
    ports = {}
    balancer = None
    targets = {}
    for line in lines:
        parts = line.split()
        if parts[0] == "balancer":
            balancer = int(parts[1].rsplit(":", 1)[1])
        elif parts[0] == "endpoint":
            ports[int(parts[1])] = int(parts[2].rsplit(":", 1)[1])
        elif parts[0] == "db":
            targets[int(parts[1])] = line.split(" ", 2)[2]
    password = open(os.path.join(ROOT, "build", "cluster", "db-password")).read().strip()
    environment = dict(os.environ, ORRINDALE_DB_PASSWORD=password)
    failures = []
    try:
        for i in range(WRITERS):
            subprocess.run([SERVER, "create-account", "--username", "writer%d" % i, "--user-id", str(200 + i),
                            "--db", targets[1]], check=True, capture_output=True,
                           env=dict(environment, ORRINDALE_ACCOUNT_PASSWORD="writer%d-pw-1" % i))
        acknowledged = {i: [] for i in range(WRITERS)}
        refused = {i: 0 for i in range(WRITERS)}
        end = time.time() + SECONDS

        def writer(i):
            token = None
            while time.time() < end:
                if token is None:
                    token = log_in(balancer, "writer%d" % i)
                    if token is None:
                        time.sleep(0.2)
                        continue
                clsid = str(uuid.uuid4())
                sql = (" INSERT INTO tallowpine_addressbook( CLSID, user_id, firstName, user_image)  values( '%s',%d,"
                       "  'Writer','')" % (clsid, 200 + i))
                status, _ = post(balancer, "/api/example/jsondata", envelope("INSERT", sql), token)
                if status == 200:
                    acknowledged[i].append(clsid)
                else:
                    refused[i] += 1
                    time.sleep(0.05)

        threads = [threading.Thread(target=writer, args=(i,)) for i in range(WRITERS)]
        for thread in threads:
            thread.start()
        time.sleep(8)
        print(subprocess.run([CLUSTER, "kill-node", "2"], capture_output=True, text=True).stdout.strip())
        killed = time.time()
        status, _ = 0, ""
        for _ in range(100):  # the dead node's endpoint answers 503 (its health too) while it is gone
            connection = http.client.HTTPConnection("127.0.0.1", ports[2], timeout=5)
            try:
                connection.request("GET", "/api/example/health")
                status = connection.getresponse().status
            except OSError:
                status = 0
            connection.close()
            if status == 503:
                break
            time.sleep(0.1)
        if status != 503:
            failures.append("the dead node's endpoint answered %d, not 503" % status)
        else:
            print("the dead node's endpoint answers 503 after %.1f s" % (time.time() - killed))
        time.sleep(max(0, 10 - (time.time() - killed)))  # the node stays down for about ten seconds
        started = subprocess.run([CLUSTER, "start-node", "2"], capture_output=True, text=True)
        print(started.stdout.strip() or started.stderr.strip())
        for thread in threads:
            thread.join()
        for _ in range(100):  # the endpoint of the restarted node serves again, without a restart
            if post(ports[2], "/api/example/jsondata", envelope("QUERY", " SELECT * FROM tallowpine_users where "
                                                                 " CLSID    ='nobody'; "))[0] in (200, 401):
                break
            time.sleep(0.2)

        total = sum(len(v) for v in acknowledged.values())
        refusals = sum(refused.values())
        print("acknowledged %d inserts, %d refused (%.1f%%)" % (total, refusals, 100.0 * refusals / max(1, total + refusals)))
        # A session made through endpoint 1 works on the others.
        token = log_in(ports[1], "writer0")
        for n, port in sorted(ports.items()):
            for i in range(WRITERS):
                counted = count(port, token if i == 0 else log_in(port, "writer%d" % i), 200 + i)
                listed = ids(port, token if i == 0 else log_in(port, "writer%d" % i), 200 + i, len(acknowledged[i]))
                if counted != len(acknowledged[i]):
                    failures.append("endpoint %d counts %s contacts of writer %d, %d acknowledged"
                                    % (n, counted, i, len(acknowledged[i])))
                if listed is None or sorted(listed) != sorted(acknowledged[i]):
                    failures.append("endpoint %d lists other contacts of writer %d than acknowledged" % (n, i))
    finally:
        subprocess.run([CLUSTER, "down"], capture_output=True)
    for failure in failures:
        print("FAILED: " + failure)
    print("cluster test: " + ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
