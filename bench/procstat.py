"""What the benchmark scripts read of a running process from /proc."""


def rss_mb(pid):
    """Resident memory of the process in MB; 0 once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0
