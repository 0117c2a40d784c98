"""The one way the benchmark scripts time a command and read its peak memory.

Each run_bench.py imports it from bench/ (its parent folder):

    sys.path.insert(0, os.path.dirname(HERE))
    from bench_run import timed
"""
import subprocess
import sys
import tempfile


def timed(cmd, env=None, stdin=None, timeout=None):
    """Runs cmd under GNU time; returns (wall seconds, peak resident MiB, stdout),
    or None when it runs longer than `timeout` seconds. A failing command ends
    the benchmark with its output."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as tf:
        try:
            proc = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", tf.name] + cmd, env=env, input=stdin,
                                  capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        if proc.returncode != 0:
            sys.exit(f"failed: {' '.join(cmd[:2])}...\n{proc.stdout[-2000:]}\n{proc.stderr[-2000:]}")
        secs, kib = tf.read().split()[-2:]
        return float(secs), int(kib) / 1024.0, proc.stdout
