"""The Kubernetes manifests, checked as far as they can be without a cluster.

Every file parses as YAML and the objects fit each other (selectors, ports,
probes, the drain inside the grace period, the Job's shards); the
Deployment's and the Job's arguments are run with the command itself; and
where kubectl is installed, kustomize builds the set and kubectl decodes the
pod templates into its own types, losing no field.
   kubernetes_test.py MANIFESTS COMMAND
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

import yaml

MANIFESTS = sys.argv[1]
COMMAND = sys.argv[2]
NAME_LABEL = "app.kubernetes.io/name"


def load(name):
    with open(os.path.join(MANIFESTS, name), encoding="utf-8") as f:
        documents = [d for d in yaml.safe_load_all(f) if d is not None]
    assert len(documents) == 1, f"{name} holds {len(documents)} objects"
    return documents[0]


def option(args, name):
    return args[args.index(name) + 1]


def cpus(quantity):
    quantity = str(quantity)
    return float(quantity[:-1]) / 1000 if quantity.endswith("m") else float(quantity)


class Manifests(unittest.TestCase):
    def setUp(self):
        self.deployment = load("deployment.yaml")
        self.service = load("service.yaml")
        self.autoscaler = load("autoscaler.yaml")
        self.budget = load("disruption-budget.yaml")
        self.job = load("batch-job.yaml")
        self.volume = load("labels-volume.yaml")
        self.pod = self.deployment["spec"]["template"]["spec"]
        self.container = self.pod["containers"][0]
        self.version = subprocess.run([COMMAND, "--version"], capture_output=True, text=True, check=True).stdout.split()[1]

    def test_the_kustomization_lists_every_file(self):
        listed = load("kustomization.yaml")["resources"]
        files = sorted(f for f in os.listdir(MANIFESTS) if f.endswith(".yaml") and f != "kustomization.yaml")
        self.assertEqual(sorted(listed), files)

    def test_the_service_and_its_companions_select_the_deployments_pods(self):
        pods = self.deployment["spec"]["template"]["metadata"]["labels"]
        self.assertEqual(self.deployment["spec"]["selector"]["matchLabels"], {NAME_LABEL: pods[NAME_LABEL]})
        self.assertEqual(self.service["spec"]["selector"], {NAME_LABEL: pods[NAME_LABEL]})
        self.assertEqual(self.budget["spec"]["selector"]["matchLabels"], {NAME_LABEL: pods[NAME_LABEL]})
        target = self.autoscaler["spec"]["scaleTargetRef"]
        self.assertEqual((target["kind"], target["name"]), ("Deployment", self.deployment["metadata"]["name"]))
        self.assertEqual(self.autoscaler["spec"]["metrics"][0]["resource"]["name"], "cpu")
        self.assertGreaterEqual(self.autoscaler["spec"]["minReplicas"], 2, "one instance alone cannot be drained")

    def test_the_port_is_the_one_the_server_listens_on_and_the_probes_ask(self):
        port = int(option(self.container["args"], "--listen").rsplit(":", 1)[1])
        (named,) = self.container["ports"]
        self.assertEqual(named["containerPort"], port)
        self.assertEqual(self.service["spec"]["ports"][0]["targetPort"], named["name"])
        for probe in ("readinessProbe", "livenessProbe"):
            get = self.container[probe]["httpGet"]
            self.assertEqual((get["path"], get["port"]), ("/healthz", named["name"]), probe)

    def test_the_drain_fits_the_grace_period(self):
        # The pause before the signal, then the server's own drain: answers
        # within its timeout (5 s unless --timeout says), a second's grace.
        pause = self.container["lifecycle"]["preStop"]["sleep"]["seconds"]
        args = self.container["args"]
        timeout = int(option(args, "--timeout")) if "--timeout" in args else 5
        self.assertGreaterEqual(self.pod["terminationGracePeriodSeconds"], pause + timeout + 1 + 2)

    def test_resources_and_workers_agree(self):
        for spec in (self.pod, self.job["spec"]["template"]["spec"]):
            container = spec["containers"][0]
            resources = container["resources"]
            self.assertTrue(resources["requests"]["cpu"] and resources["requests"]["memory"])
            self.assertLessEqual(cpus(resources["requests"]["cpu"]), cpus(resources["limits"]["cpu"]))
            workers = option(container["args"], "--threads" if "serve" in container["args"] else "--jobs")
            self.assertEqual(int(workers), int(cpus(resources["limits"]["cpu"])))
        unsent = int(option(self.container["args"], "--max-unsent-bytes"))
        memory = self.container["resources"]["limits"]["memory"]
        self.assertTrue(memory.endswith("Mi"))
        self.assertLess(unsent, int(memory[:-2]) * 2**20 / 2, "waiting answers could take the memory limit")

    def test_every_container_runs_unprivileged_from_this_version(self):
        for spec in (self.pod, self.job["spec"]["template"]["spec"]):
            self.assertTrue(spec["securityContext"]["runAsNonRoot"])
            self.assertFalse(spec["automountServiceAccountToken"])
            container = spec["containers"][0]
            self.assertEqual(container["image"], f"localhost/kestrova:{self.version}")
            context = container["securityContext"]
            self.assertFalse(context["allowPrivilegeEscalation"])
            self.assertTrue(context["readOnlyRootFilesystem"])
            self.assertEqual(context["capabilities"]["drop"], ["ALL"])

    def test_the_job_shares_its_batch_over_its_indexes(self):
        spec = self.job["spec"]
        self.assertEqual(spec["completionMode"], "Indexed")
        self.assertEqual(spec["completions"], spec["parallelism"])
        container = spec["template"]["spec"]["containers"][0]
        shard = option(container["args"], "--shard")
        self.assertEqual(shard, f"$(JOB_COMPLETION_INDEX)/{spec['completions']}")
        self.assertIn("--skip-existing", container["args"])
        self.assertIn("JOB_COMPLETION_INDEX", [e["name"] for e in container["env"]])
        claim = spec["template"]["spec"]["volumes"][0]["persistentVolumeClaim"]["claimName"]
        self.assertEqual(claim, self.volume["metadata"]["name"])
        self.assertIn("ReadWriteMany", self.volume["spec"]["accessModes"])
        # A refused line does not get better by running the pod again.
        self.assertEqual(spec["template"]["spec"]["restartPolicy"], "Never")
        (rule,) = spec["podFailurePolicy"]["rules"]
        self.assertEqual((rule["action"], rule["onExitCodes"]["values"]), ("FailIndex", [1, 2]))

    def test_the_jobs_arguments_make_every_line_once(self):
        spec = self.job["spec"]
        container = spec["template"]["spec"]["containers"][0]
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, option(container["args"], "--batch")), "w", encoding="utf-8") as f:
                f.write("output,symbology,text\n")
                for line in range(1, 42):
                    f.write(f"{line}.png,code128,LINE {line}\n")
            for index in range(spec["completions"]):
                args = [a.replace("$(JOB_COMPLETION_INDEX)", str(index)) for a in container["args"]]
                ran = subprocess.run([COMMAND, *args], cwd=folder, capture_output=True, text=True)
                self.assertEqual(ran.returncode, 0, ran.stderr)
            self.assertEqual(sorted(os.listdir(folder)), sorted(["batch.csv", *(f"{n}.png" for n in range(1, 42))]))
            # Run again, as after a pod's restart: everything is there.
            args = [a.replace("$(JOB_COMPLETION_INDEX)", "0") for a in container["args"]]
            again = subprocess.run([COMMAND, *args], cwd=folder, capture_output=True, text=True)
            self.assertRegex(again.stderr, r"batch: 0 written, 0 failed, 10 there already and left")

    def test_the_deployments_arguments_start_the_server(self):
        args = [a if a != option(self.container["args"], "--listen") else "127.0.0.1:0" for a in self.container["args"]]
        server = subprocess.Popen([COMMAND, *args], stderr=subprocess.PIPE, text=True)
        try:
            line = server.stderr.readline()
            match = re.search(r"listening on (http://\S+)", line)
            self.assertIsNotNone(match, line)
            with urllib.request.urlopen(match.group(1) + "healthz", timeout=10) as answer:
                self.assertEqual(answer.read(), b"ok\n")
        finally:
            server.terminate()
            self.assertEqual(server.wait(timeout=20), 0)


@unittest.skipIf(shutil.which("kubectl") is None, "kubectl is not installed: Debian 12 has no package of it")
class Kubectl(unittest.TestCase):
    def test_kustomize_builds_every_object(self):
        built = subprocess.run(["kubectl", "kustomize", MANIFESTS], capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stderr)
        kinds = sorted(d["kind"] for d in yaml.safe_load_all(built.stdout))
        self.assertEqual(kinds, ["Deployment", "HorizontalPodAutoscaler", "Job", "PersistentVolumeClaim",
                                 "PodDisruptionBudget", "Service"])

    def test_kubectl_decodes_the_pod_templates_without_losing_a_field(self):
        # kubectl set --local decodes into the API's own types: a misspelt or
        # misplaced field is dropped there, and a value of the wrong type
        # refused.
        for name in ("deployment.yaml", "batch-job.yaml"):
            decoded = subprocess.run(["kubectl", "set", "env", "--local", "-f", os.path.join(MANIFESTS, name),
                                      "KESTROVA_DECODED=1", "-o", "json"], capture_output=True, text=True)
            self.assertEqual(decoded.returncode, 0, decoded.stderr)
            self.assertContains(json.loads(decoded.stdout), load(name), name)

    def assertContains(self, decoded, given, where):
        if isinstance(given, dict):
            self.assertIsInstance(decoded, dict, where)
            for key, value in given.items():
                self.assertIn(key, decoded, f"{where}.{key} is not a field of the API")
                self.assertContains(decoded[key], value, f"{where}.{key}")
        elif isinstance(given, list):
            decoded = [d for d in decoded if not (isinstance(d, dict) and d.get("name") == "KESTROVA_DECODED")]
            self.assertEqual(len(decoded), len(given), where)
            for i, (d, g) in enumerate(zip(decoded, given)):
                self.assertContains(d, g, f"{where}[{i}]")
        else:
            self.assertEqual(str(decoded), str(given), where)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
