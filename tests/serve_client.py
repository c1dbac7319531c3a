#!/usr/bin/env python3
"""Clients of kestrova serve for its tests.

fetch URL OUT [METHOD [HEADER...]]
    One request through urllib; writes the body to OUT and prints the status,
    Content-Type, Content-Length, ETag and Cache-Control, tab-separated.
parallel HOST PORT THREADS REQUESTS CASES
    THREADS clients, each on a kept connection (http.client), make REQUESTS
    requests each, going round the lines of CASES ("path<TAB>file of the
    expected body"); prints "answers N wrong M" and the first wrong ones.
"""
import http.client
import sys
import threading
import urllib.error
import urllib.request


def fetch(url, out, method="GET", *headers):
    fields = dict(header.split(": ", 1) for header in headers)
    request = urllib.request.Request(url, method=method, headers=fields)
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            status, answer_headers, body = answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        status, answer_headers, body = error.code, error.headers, error.read()
    with open(out, "wb") as file:
        file.write(body)
    names = ("Content-Type", "Content-Length", "ETag", "Cache-Control")
    print("\t".join([str(status)] + [answer_headers.get(name, "") for name in names]))


def parallel(host, port, threads, requests, cases_file):
    cases = []
    with open(cases_file, encoding="utf-8") as lines:
        for line in lines:
            path, expected = line.rstrip("\n").split("\t")
            with open(expected, "rb") as file:
                cases.append((path, file.read()))
    answers = [0] * threads
    wrong = []

    def client(number):
        connection = http.client.HTTPConnection(host, port, timeout=30)
        for i in range(requests):
            path, expected = cases[(number + i) % len(cases)]
            try:
                connection.request("GET", path)
                answer = connection.getresponse()
                body = answer.read()
                if answer.status != 200 or body != expected:
                    wrong.append(f"{path}: status {answer.status}, {len(body)} bytes, {len(expected)} expected")
            except (OSError, http.client.HTTPException) as error:
                wrong.append(f"{path}: {error!r}")
                connection.close()
            answers[number] += 1
        connection.close()

    workers = [threading.Thread(target=client, args=(n,)) for n in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    print(f"answers {sum(answers)} wrong {len(wrong)}")
    for line in wrong[:10]:
        print(line)


if __name__ == "__main__":
    if sys.argv[1] == "fetch":
        fetch(*sys.argv[2:])
    else:
        parallel(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
