"""The program's process tree as /proc shows it: its child web and network processes (through any sandbox
launcher in between) and their proportional memory."""
import os


def descendants(root):
    """The pids below `root`, children before grandchildren."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name is in parentheses and may hold spaces: the parent pid is the second field after it.
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    found, queue = [], [root]
    while queue:
        for child in children.get(queue.pop(0), []):
            found.append(child)
            queue.append(child)
    return found


def name_of(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def web_processes(root):
    # comm holds 15 characters: "WebKitWebProces".
    return [p for p in descendants(root) if name_of(p).startswith("WebKitWebProces")]


def pss_kib(pid):
    """The process's proportional set size; None when it has gone or cannot be read."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def tree_pss_kib(root):
    """The PSS of `root` and all its descendants; raises when the root's own cannot be read."""
    own = pss_kib(root)
    if own is None:
        raise OSError("no smaps_rollup for pid %d" % root)
    return own + sum(pss_kib(p) or 0 for p in descendants(root))
