"""A real balancer in front of three instances of kestrova serve.

nginx, started here on the loopback with a configuration of its own, spreads
20,000 label requests from 16 client threads over three servers; half-way
one server is sent SIGTERM and a little later another is killed. No request
may fail (nginx passes an idempotent GET that failed on one server to the
next), every answer for one URL has the same bytes and ETag whichever
instance drew it, the bytes are the command's, and the drained server exits
0. The throughput through nginx and each instance's share are printed.
   balancer_test.py COMMAND
"""
import collections
import hashlib
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from urllib.parse import urlencode

COMMAND = sys.argv[1]
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
REQUESTS = 20000
CLIENTS = 16
LABELS = 200  # distinct URLs, each asked for REQUESTS / LABELS times


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def label_query(i):
    # One in ten with a caption: its antialiased pixels make the PNG several
    # times dearer to compress.
    query = {"symbology": "code128", "text": f"PARCEL-{i:04d}", "scale": "2"}
    if i % 10 == 0:
        query["caption"] = "yes"
    return query


class Instance:
    def __init__(self):
        self.process = subprocess.Popen([COMMAND, "serve", "--listen", "127.0.0.1:0", "--threads", "2"],
                                        stderr=subprocess.PIPE, text=True)
        line = self.process.stderr.readline()
        match = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", line)
        if match is None:
            raise RuntimeError(f"kestrova serve did not start: {line}")
        self.address = f"127.0.0.1:{match.group(1)}"
        # The log is read on, so that the server never blocks on a full pipe.
        self.reader = threading.Thread(target=self.process.stderr.read, daemon=True)
        self.reader.start()


class Nginx:
    def __init__(self, folder, upstreams):
        self.port = free_port()
        for temporary in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(folder, temporary))
            os.chmod(os.path.join(folder, temporary), 0o777)
        servers = "".join(f"    server {a} max_fails=1 fail_timeout=30s;\n" for a in upstreams)
        configuration = f"""
daemon off;
worker_processes 2;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {folder}/body;
  proxy_temp_path {folder}/proxy;
  fastcgi_temp_path {folder}/fastcgi;
  uwsgi_temp_path {folder}/uwsgi;
  scgi_temp_path {folder}/scgi;
  upstream kestrova {{
{servers}    keepalive 32;
  }}
  server {{
    listen 127.0.0.1:{self.port};
    location / {{
      proxy_pass http://kestrova;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_connect_timeout 2s;
      proxy_next_upstream error timeout http_502 http_503;
      proxy_next_upstream_tries 3;
      add_header X-Upstream $upstream_addr always;
    }}
  }}
}}
"""
        path = os.path.join(folder, "nginx.conf")
        with open(path, "w", encoding="utf-8") as f:
            f.write(configuration)
        self.error_log = os.path.join(folder, "error.log")
        self.process = subprocess.Popen([NGINX, "-p", folder, "-c", path], stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"nginx did not start: {self.process.stderr.read()}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("nginx does not listen")

    def stop(self):
        self.process.send_signal(signal.SIGQUIT)
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()


@unittest.skipIf(not os.access(NGINX, os.X_OK), "nginx is not installed (scripts/setup installs nginx-light)")
class Balancer(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kestrova-balancer-")
        self.instances = [Instance() for _ in range(3)]
        self.nginx = Nginx(self.folder, [i.address for i in self.instances])

    def tearDown(self):
        self.nginx.stop()
        for instance in self.instances:
            if instance.process.poll() is None:
                instance.process.kill()
                instance.process.wait()
            instance.reader.join()
            instance.process.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_no_request_fails_while_one_instance_drains_and_another_dies(self):
        targets = ["/label?" + urlencode(label_query(i)) for i in range(LABELS)]
        lock = threading.Lock()
        done = [0]
        failures = []
        answers = collections.defaultdict(set)  # target: {(sha256, etag)}
        served_by = collections.Counter()
        half = threading.Event()
        later = threading.Event()

        def client(number):
            connection = http.client.HTTPConnection("127.0.0.1", self.nginx.port, timeout=30)
            for i in range(number, REQUESTS, CLIENTS):
                target = targets[i % LABELS]
                try:
                    connection.request("GET", target)
                    answer = connection.getresponse()
                    body = answer.read()
                except (OSError, http.client.HTTPException) as error:
                    connection.close()
                    with lock:
                        failures.append(f"{target}: {error!r}")
                    continue
                with lock:
                    if answer.status != 200:
                        failures.append(f"{target}: {answer.status} {body[:200]!r}")
                    answers[target].add((hashlib.sha256(body).hexdigest(), answer.getheader("ETag")))
                    served_by[answer.getheader("X-Upstream")] += 1
                    done[0] += 1
                    if done[0] == REQUESTS // 2:
                        half.set()
                    if done[0] == REQUESTS * 6 // 10:
                        later.set()
            connection.close()

        drained, killed = self.instances[0], self.instances[1]
        started = time.monotonic()
        clients = [threading.Thread(target=client, args=(n,)) for n in range(CLIENTS)]
        for thread in clients:
            thread.start()
        self.assertTrue(half.wait(120), "half of the requests were not answered in two minutes")
        at_half = time.monotonic() - started
        drained.process.send_signal(signal.SIGTERM)
        self.assertTrue(later.wait(120))
        killed.process.send_signal(signal.SIGKILL)
        for thread in clients:
            thread.join()
        seconds = time.monotonic() - started

        self.assertEqual(failures[:10], [])
        self.assertEqual(sum(served_by.values()), REQUESTS)
        self.assertEqual(drained.process.wait(timeout=30), 0, "the drained instance did not exit 0")
        self.assertEqual(killed.process.wait(timeout=30), -signal.SIGKILL)
        for target, seen in answers.items():
            self.assertEqual(len(seen), 1, f"{target} had {len(seen)} different answers")
        # The bytes are the command's for the same settings.
        for i in (0, LABELS - 1):  # with a caption and without
            options = [f"--{k}={v}" if k != "caption" else "--caption" for k, v in label_query(i).items()]
            drawn = subprocess.run([COMMAND, *options, "--format", "png", "-"], capture_output=True, check=True).stdout
            ((digest, etag),) = answers[targets[i]]
            self.assertEqual(digest, hashlib.sha256(drawn).hexdigest(), targets[i])
            self.assertTrue(etag, "no ETag")
        # Every instance served before it went; the survivor after.
        addresses = [i.address for i in self.instances]
        shares = {a: sum(n for upstream, n in served_by.items() if upstream.split(", ")[-1] == a) for a in addresses}
        self.assertTrue(all(shares[a] > 0 for a in addresses), shares)
        retried = sum(n for upstream, n in served_by.items() if ", " in upstream)
        print(f"\nbalancer: {REQUESTS} requests from {CLIENTS} clients through nginx in {seconds:.2f} s, "
              f"{REQUESTS / seconds:.0f} requests/s (the first half in {at_half:.2f} s); served by the drained instance {shares[addresses[0]]}, "
              f"the killed one {shares[addresses[1]]}, the survivor {shares[addresses[2]]}; "
              f"{retried} passed on to another instance by nginx", flush=True)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
