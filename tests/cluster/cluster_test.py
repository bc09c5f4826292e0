#!/usr/bin/env python3
"""The endpoint on a Galera cluster, as a user of several endpoints would meet it. scripts/cluster
starts three nodes, an endpoint each and haproxy. First every kind of write is made through one
endpoint and counted through the two others right after; a session made through one endpoint works
on the others and its logout ends it everywhere. Then four clients insert contacts of their own
owners through the balancer for at least 30 s while one node is killed (-9) and later started
again (its rejoin waits until the killed server's ports are free), and meanwhile one endpoint is
killed and started again. A client keeps an insert's CLSID until it is acknowledged
(200, or 409 when an earlier attempt had been stored after all), as the client does. Afterwards
every acknowledged insert must be found exactly once through every endpoint, and counts and pages
must agree everywhere. Run by scripts/test only with RUN_CLUSTER_TESTS=1 (about two minutes)."""
import base64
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
POST_PATH = "/api/example/jsondata"
WRITERS = 4
SECONDS = 30
PAGE = 500  # rows of a page when the pages are compared; pages from 1000 on start at remembered rows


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


def request(port, method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request(method, path, body, headers or {})
        response = connection.getresponse()
        return response.status, response.read().decode("utf-8", "replace")
    except OSError as failure:
        return 0, str(failure)
    finally:
        connection.close()


def post(port, kind, sql, token):
    return request(port, "POST", POST_PATH, envelope(kind, sql),
                   {"Content-Type": "application/xml", "Authorization": "Bearer " + token})


def password_of(user):
    return user + "-pw-1"


def log_in(port, user):
    status, body = request(port, "POST", "/api/example/login",
                           json.dumps({"username": user, "password": password_of(user)}),
                           {"Content-Type": "application/json"})
    return json.loads(body)["token"] if status == 200 else None


def count(port, token, owner, condition=""):
    status, body = post(port, "COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where %suser_id='%d'"
                        % (condition, owner), token)
    return int(json.loads(body)["AUTOCODE"]["total"]) if status == 200 else "answer %d" % status


def pages(port, token, owner):
    """The owner's contacts page after page in the client's order (row order), or None."""
    found = []
    while True:
        status, body = post(port, "QUERY", "select clsid , firstName  from tallowpine_addressbook where user_id=%d"
                            "   LIMIT %d, %d " % (owner, len(found), PAGE), token)
        if status != 200:
            return None
        rows = [row["clsid"] for row in json.loads(body)["AUTOCODE"]]
        found += rows
        if len(rows) < PAGE:
            return found


def insert(clsid, owner, first="Writer"):
    return (" INSERT INTO tallowpine_addressbook( CLSID, user_id, firstName, user_image)  values( '%s',%d,"
            "  '%s','')" % (clsid, owner, first))


def card(clsid, first, last):
    return ("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%s\r\nFN:%s %s\r\nN:%s;%s;;;\r\nEND:VCARD\r\n"
            % (clsid, first, last, last, first))


def create_account(target, environment, user, number):
    subprocess.run([SERVER, "create-account", "--username", user, "--user-id", str(number), "--db", target],
                   check=True, capture_output=True,
                   env=dict(environment, ORRINDALE_ACCOUNT_PASSWORD=password_of(user)))


def write_kinds(ports, target, environment, failures):
    """Every kind of write through one endpoint, counted through the others right after."""
    user, owner = "kinds", 300
    create_account(target, environment, user, owner)
    tokens = {n: log_in(port, user) for n, port in ports.items()}
    basic = {"Authorization": "Basic " + base64.b64encode(("%s:%s" % (user, password_of(user))).encode()).decode()}
    book = "/dav/addressbooks/%s/contacts/" % user
    import_file = os.path.join(ROOT, "build", "cluster", "import.vcf")
    with open(import_file, "w") as out:
        out.write(card("imported-1", "Ivo", "One") + card("imported-2", "Ian", "Two"))

    def command(n, kind, sql):
        return post(ports[n], kind, sql, tokens[n])[0]

    kinds = [  # (what, endpoint written through, write, contacts of the owner after it, of them named Ada)
        ("insert", 1, lambda: command(1, "INSERT", insert("k-1", owner, "Ada")), 1, 1),
        ("insert of several rows", 2, lambda: command(
            2, "INSERT", " INSERT INTO tallowpine_addressbook( CLSID, user_id, firstName)  values( 'k-2',%d,'Bo'),"
            "( 'k-3',%d,'Ada')" % (owner, owner)), 3, 2),
        ("update", 3, lambda: command(
            3, "INSERT", " UPDATE tallowpine_addressbook SET firstName = 'Cy' where CLSID = 'k-1' and user_id = %d"
            % owner), 3, 1),
        ("delete", 1, lambda: command(
            1, "DELETE", " DELETE FROM tallowpine_addressbook where CLSID = 'k-2' and user_id = %d" % owner), 2, 1),
        ("address book PUT", 2, lambda: request(ports[2], "PUT", book + "dav-1.vcf", card("dav-1", "Ada", "Card"),
                                                dict(basic, **{"Content-Type": "text/vcard",
                                                               "If-None-Match": "*"}))[0], 3, 2),
        ("address book DELETE", 3, lambda: request(ports[3], "DELETE", book + "dav-1.vcf", None, basic)[0], 2, 1),
        ("administration import", 1, lambda: subprocess.run(
            [SERVER, "import-contacts", "--owner", str(owner), "--file", import_file, "--db", target],
            capture_output=True, env=environment).returncode, 4, 1),
    ]
    print("| write | through | expected | %s |" % " | ".join("endpoint %d" % n for n in sorted(ports)))
    print("|---|---:|---:|%s" % ("---:|" * len(ports)))
    for what, through, write, total, named in kinds:
        for n in ports:  # each endpoint counts first, so that a remembered total would be stale
            count(ports[n], tokens[n], owner)
            count(ports[n], tokens[n], owner, "firstName = 'Ada' and ")
        status = write()
        seen = {n: (count(ports[n], tokens[n], owner), count(ports[n], tokens[n], owner, "firstName = 'Ada' and "))
                for n in ports}
        print("| %s | %d | %d (%d Ada) | %s |" % (what, through, total, named, " | ".join(
            "%s (%s Ada)" % seen[n] for n in sorted(ports))))
        if status not in (200, 201, 204, 0) or (status == 0 and what != "administration import"):
            failures.append("%s through endpoint %d answered %s" % (what, through, status))
        for n in ports:
            if seen[n] != (total, named):
                failures.append("after the %s through endpoint %d, endpoint %d counts %s, not %s"
                                % (what, through, n, seen[n], (total, named)))

    # A session made through endpoint 1 works on the others; its logout ends it on all of them
    # within the second for which an endpoint remembers a session.
    token = log_in(ports[1], user)
    for n in sorted(ports):
        if post(ports[n], "COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=%d" % owner,
                token)[0] != 200:
            failures.append("the session made through endpoint 1 does not work on endpoint %d" % n)
    request(ports[1], "POST", "/api/example/logout", "", {"Authorization": "Bearer " + token})
    time.sleep(1.2)
    for n in sorted(ports):
        status = post(ports[n], "COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=%d"
                      % owner, token)[0]
        if status != 401:
            failures.append("the session logged out through endpoint 1 answers %d on endpoint %d" % (status, n))
    print("a session made through endpoint 1 served on every endpoint; its logout ended it on every one")


def health(port):
    return request(port, "GET", "/api/example/health")[0]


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
        write_kinds(ports, targets[1], environment, failures)
        for i in range(WRITERS):
            create_account(targets[1], environment, "writer%d" % i, 200 + i)
        acknowledged = {i: [] for i in range(WRITERS)}
        refusals = []  # (time, writer, status)
        stop = threading.Event()

        def writer(i):
            token, clsid = None, None
            while not stop.is_set():
                if token is None:
                    token = log_in(balancer, "writer%d" % i)
                    if token is None:
                        time.sleep(0.2)
                        continue
                clsid = clsid or str(uuid.uuid4())
                status, _ = post(balancer, "INSERT", insert(clsid, 200 + i), token)
                if status in (200, 409):
                    acknowledged[i].append(clsid)
                    clsid = None
                else:
                    refusals.append((time.time(), i, status))
                    time.sleep(0.05)

        threads = [threading.Thread(target=writer, args=(i,)) for i in range(WRITERS)]
        started = time.time()
        for thread in threads:
            thread.start()
        time.sleep(6)
        print(subprocess.run([CLUSTER, "kill-node", "2"], capture_output=True, text=True).stdout.strip())
        killed = time.time()
        status = 0
        for _ in range(100):  # the dead node's endpoint answers 503 (its health too) while it is gone
            status = health(ports[2])
            if status == 503:
                break
            time.sleep(0.1)
        if status != 503:
            failures.append("the dead node's endpoint answered %d, not 503" % status)
        else:
            print("the dead node's endpoint answers 503 after %.1f s" % (time.time() - killed))
        time.sleep(max(0, 8 - (time.time() - killed)))  # the node stays down for about eight seconds
        rejoin = subprocess.Popen([CLUSTER, "start-node", "2"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True)
        # Meanwhile an endpoint dies and is started again: the balancer routes around it.
        time.sleep(2)
        print(subprocess.run([CLUSTER, "kill-endpoint", "3"], capture_output=True, text=True).stdout.strip())
        endpoint_killed = time.time()
        time.sleep(5)
        restarted = subprocess.run([CLUSTER, "start-endpoint", "3"], capture_output=True, text=True)
        print(restarted.stdout.strip() or restarted.stderr.strip())
        lost = [r for r in refusals if endpoint_killed <= r[0] < endpoint_killed + 5]
        print("while endpoint 3 was down for 5 s: %d requests refused" % len(lost))
        if len(lost) > 4:
            failures.append("the balancer did not route around the killed endpoint: %d refusals" % len(lost))
        print(rejoin.communicate()[0].strip())
        back = time.time()
        for _ in range(100):  # the endpoint of the restarted node serves again, without a restart
            if health(ports[2]) == 200:
                break
            time.sleep(0.1)
        if health(ports[2]) != 200:
            failures.append("the endpoint of the restarted node does not serve again")
        else:
            print("the endpoint of the restarted node serves again %.1f s after the node synced" % (time.time() - back))
        time.sleep(max(5, SECONDS - (time.time() - started)))  # and writes go on a while with every node
        stop.set()
        for thread in threads:
            thread.join()

        total = sum(len(v) for v in acknowledged.values())
        by_status = {}
        for _, _, status in refusals:
            by_status[status] = by_status.get(status, 0) + 1
        print("acknowledged %d inserts in %.0f s; %d attempts refused and sent again (%.2f%%), by answer: %s"
              % (total, time.time() - started, len(refusals), 100.0 * len(refusals) / max(1, total + len(refusals)),
                 dict(sorted(by_status.items()))))
        # 503: the endpoint of the dead node, before the balancer took it out; 502: the balancer's
        # answer for a request that the killed endpoint had taken.
        if any(i not in (502, 503) for i in by_status):
            failures.append("refusals other than a dead node's or endpoint's: %s" % by_status)
        # Counts and pages through every endpoint, each with a session made through endpoint 1.
        tokens = {i: log_in(ports[1], "writer%d" % i) for i in range(WRITERS)}
        reference = {}
        for n, port in sorted(ports.items()):
            for i in range(WRITERS):
                counted = count(port, tokens[i], 200 + i)
                listed = pages(port, tokens[i], 200 + i)
                if counted != len(acknowledged[i]):
                    failures.append("endpoint %d counts %s contacts of writer %d, %d acknowledged"
                                    % (n, counted, i, len(acknowledged[i])))
                if listed is None or len(listed) != len(set(listed)) or set(listed) != set(acknowledged[i]):
                    failures.append("endpoint %d pages other contacts of writer %d than acknowledged, each once"
                                    % (n, i))
                if reference.setdefault(i, listed) != listed:
                    failures.append("endpoint %d pages the contacts of writer %d in another order" % (n, i))
        if not failures:
            print("every endpoint counts and pages every acknowledged insert exactly once, in the same order")
    finally:
        subprocess.run([CLUSTER, "down"], capture_output=True)
    for failure in failures:
        print("FAILED: " + failure)
    print("cluster test: " + ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
