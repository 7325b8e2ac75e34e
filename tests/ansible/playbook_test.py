#!/usr/bin/env python3
"""Runs playbooks with the module kestrova.installer.kestrova_config on this machine.

Usage: playbook_test.py PATH-OF-KESTROVA-INSTALL

Each row of the table is one ansible-playbook run (-i localhost, -c local)
against a temporary directory, with the binary just built and the collection
from the source tree; the rows run in order on the same directory, so the
second run sees what the first wrote.
Exits 77 (reported by ctest as skipped) when Ansible is not installed.
"""

import grp
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

SKIPPED = 77
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Holds ansible_collections/kestrova/installer, as a collection path must; next
# to example.yml, where Ansible looks for a playbook's collections by itself.
COLLECTIONS = os.path.join(TOP, "contrib", "ansible", "collections")
MODULE = "kestrova.installer.kestrova_config"
EXAMPLE = os.path.join(TOP, "contrib", "ansible", "example.yml")
RUN_SECONDS = 120

# Given as a user might type them; the binary folds and ends the path.
WANTED = {"data_dir": "c:\\kestrova", "display": "640x350", "printer": "ibm"}
STORED = {"data_dir": "C:\\KESTROVA\\", "display": "640x350", "printer": "IBM"}
DEFAULTS = {"data_dir": "A:\\", "display": "640x200", "printer": "EPSON"}
RECORD = b"C:\\KESTROVA\\".ljust(30) + b"640x350" + b"IBM  "
# A stored data directory that would clear the operator's screen if sent as it is.
HOSTILE = b"A:\\\x1b[2J".ljust(30) + b"640x200" + b"EPSON"
RECAP = re.compile(r"^localhost\s*:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)")
RESULT = re.compile(r"^(?:ok|changed|fatal): \[localhost\](?:: FAILED!)? => (\{.*\})$")


@dataclass
class Run:
    name: str
    settings: dict
    changed: bool = False
    failed: bool = False
    flags: list = field(default_factory=list)
    # "record": the directory most rows share; "blocked": one whose CONFIG.KST is a
    # directory; "hostile": one holding HOSTILE; "empty": one without CONFIG.KST;
    # "new": one that does not exist (a new host), and must not exist afterwards;
    # "linked": one whose CONFIG.KST is a link to a record (mode 0640) beside it;
    # "service": one that belongs to SERVICE_USER (root only).
    place: str = "record"
    binary_on_path: bool = False
    returned: dict = None  # the module's result fields that must match
    shown: list = field(default_factory=list)  # lines the output must show
    # For a failure: the binary's own status and what its message must name. With
    # no status, Ansible refuses the arguments and the message is its own.
    status: int = None
    names: list = field(default_factory=list)
    record: bytes = RECORD  # the record expected after the run
    mtime_kept: bool = True
    binary: str = None  # another path given as binary
    # Where the task's result must not have a key (a failure that is no status of the binary).
    absent: list = field(default_factory=list)
    # owner, group, mode: the module's file attributes, and the record's afterwards.
    attributes: dict = None
    owned: tuple = None  # (user, group, mode) of the record after the run
    before: object = None  # done to the directory before the run
    as_root: bool = False  # needs root (chown); skipped otherwise
    # The contents of the record's backups in its directory after the run, oldest first.
    backups: list = None


# The service account that owns the directory root configures, and its group.
SERVICE_USER = "nobody"
try:
    SERVICE_GROUP = grp.getgrgid(pwd.getpwnam(SERVICE_USER).pw_gid).gr_name
except KeyError:
    SERVICE_GROUP = None
SERVICE_FILE = {"owner": SERVICE_USER, "group": SERVICE_GROUP, "mode": "0664"}
SERVICE_OWNED = (SERVICE_USER, SERVICE_GROUP, 0o664)


def loosen_record_mode(directory):
    os.chmod(os.path.join(directory, "CONFIG.KST"), 0o600)


NEW_RECORD = ["+data_dir=C:\\KESTROVA\\", "+display=640x350", "+printer=IBM"]

RUNS = [
    Run("check mode on a host without the directory reports a new record, creates nothing",
        WANTED, changed=True, flags=["--check", "--diff"], place="new", record=None,
        returned=dict(STORED, changed=True, exists=False, previous=DEFAULTS),
        shown=NEW_RECORD),
    Run("without check mode a missing directory fails with the binary's message", WANTED,
        failed=True, status=1, names=["No such file or directory"], place="new", record=None),
    Run("check mode on a directory without CONFIG.KST creates nothing", WANTED, changed=True,
        flags=["--check", "--diff"], place="empty", record=None,
        returned=dict(STORED, changed=True, exists=False, previous=DEFAULTS),
        shown=NEW_RECORD),
    Run("first run writes the record and shows it in the diff", WANTED, changed=True,
        flags=["--diff"], mtime_kept=False, shown=NEW_RECORD,
        returned=dict(STORED, changed=True, exists=False, previous=DEFAULTS)),
    Run("second run changes nothing, binary found on PATH", WANTED, binary_on_path=True,
        returned=dict(STORED, changed=False, exists=True, previous=STORED)),
    Run("check and diff with another display write nothing", dict(WANTED, display="720x400"),
        changed=True, flags=["--check", "--diff"],
        returned=dict(STORED, display="720x400", changed=True, previous=STORED),
        shown=["-display=640x350", "+display=720x400"]),
    Run("a display outside the choices fails before the binary runs", {"display": "800x600"},
        failed=True, names=["value of display must be one of", "800x600"]),
    Run("a refused directory fails with the binary's message", {"data_dir": "C:\\DATA1"},
        failed=True, status=2, names=["--data-dir", "DATA1"]),
    Run("a directory named CONFIG.KST fails with the binary's message", WANTED, failed=True,
        status=1, names=["CONFIG.KST: Is a directory (error "], place="blocked", record=None),
    Run("a binary path that does not exist fails naming it, with no status", WANTED,
        failed=True, binary="/opt/none/kestrova-install",
        names=["/opt/none/kestrova-install: no such file"], absent=["rc"]),
    Run("a binary path that is a directory fails naming it, with no status", WANTED,
        failed=True, binary="/", names=["/: not an executable file"], absent=["rc"]),
    Run("a printer outside the choices fails before the binary runs", {"printer": "ePsOn"},
        failed=True, names=["value of printer must be one of", "ePsOn"]),
    Run("a mode of the record is set on a record that was already right", WANTED, changed=True,
        flags=["--diff"], attributes={"mode": "0640"}, owned=(None, None, 0o640),
        returned=dict(STORED, changed=True, previous=STORED), shown=["+    \"mode\": \"0640\","]),
    Run("the same mode again changes nothing", WANTED, attributes={"mode": "0640"},
        owned=(None, None, 0o640), returned=dict(STORED, changed=False)),
    Run("check mode compares the mode and changes nothing", WANTED, changed=True,
        flags=["--check"], attributes={"mode": "0644"}, owned=(None, None, 0o640)),
    Run("as root, a new record in a service account's directory is given to the account",
        WANTED, changed=True, flags=["--diff"], place="service", as_root=True, mtime_kept=False,
        attributes=SERVICE_FILE, owned=SERVICE_OWNED,
        returned=dict(STORED, changed=True, exists=False), shown=NEW_RECORD),
    Run("as root, the account's record stays the account's, unchanged", WANTED,
        place="service", as_root=True, attributes=SERVICE_FILE, owned=SERVICE_OWNED,
        returned=dict(STORED, changed=False)),
    Run("as root, a mode changed behind the module's back is put back, the record not written",
        WANTED, changed=True, place="service", as_root=True, before=loosen_record_mode,
        attributes=SERVICE_FILE, owned=SERVICE_OWNED,
        returned=dict(STORED, changed=True)),
    Run("a mode with no setting on a directory without CONFIG.KST fails, creates nothing", {},
        failed=True, place="empty", record=None, attributes={"mode": "0600"},
        names=["CONFIG.KST does not exist: owner, group and mode are set once a setting creates it"]),
    Run("a mode is not set through a CONFIG.KST that is a symbolic link", WANTED, failed=True,
        place="linked", record=RECORD, attributes={"mode": "0666"}, owned=(None, None, 0o640),
        names=["CONFIG.KST is a symbolic link: owner, group and mode are not set through it"]),
    Run("a mode as a number, as YAML's 0600 gives it, is the mode itself", WANTED,
        changed=True, flags=["--diff"], attributes={"mode": 0o600}, owned=(None, None, 0o600),
        returned=dict(STORED, changed=True, mode="0600"),
        shown=["-    \"mode\": \"0640\",", "+    \"mode\": \"0600\","]),
    Run("a symbolic mode is given as chmod gives it, with no setting", {}, changed=True,
        attributes={"mode": "u=rw,g=r,o="}, owned=(None, None, 0o640),
        returned=dict(STORED, changed=True, mode="0640", uid=os.getuid())),
    Run("check mode and diff show a mode to come and change nothing", {}, changed=True,
        flags=["--check", "--diff"], attributes={"mode": "0600"}, owned=(None, None, 0o640),
        returned=dict(changed=True, mode="0600"),
        shown=["-    \"mode\": \"0640\",", "+    \"mode\": \"0600\","]),
    Run("an owner the host does not know fails with the program's message, changes nothing",
        WANTED, failed=True, attributes={"owner": "no-such-user-kst", "mode": "0600"},
        owned=(None, None, 0o640),
        names=["invalid value 'no-such-user-kst' for --owner: no such user"]),
    Run("backup copies the record as it was before the change, beside it",
        dict(WANTED, display="720x400", backup=True), changed=True, mtime_kept=False,
        record=RECORD[:30] + b"720x400" + RECORD[37:], backups=[RECORD],
        returned=dict(STORED, display="720x400", changed=True)),
    Run("backup with nothing to change copies nothing",
        dict(WANTED, display="720x400", backup=True), backups=[RECORD],
        record=RECORD[:30] + b"720x400" + RECORD[37:], absent=["backup_file"],
        returned=dict(changed=False)),
    Run("a control byte in the record reaches the diff as text", {"display": "720x400"},
        changed=True, flags=["--check", "--diff"], place="hostile", record=HOSTILE,
        returned={"previous": {"data_dir": "A:\\\x1b[2J", "display": "640x200",
                               "printer": "EPSON"}},
        shown=[" data_dir=A:\\\\x1b[2J", "-display=640x200", "+display=720x400"]),
]


def default_signals():
    # A shell leaves these at their default actions; Python ignores them.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)


def run(command, env, cwd):
    return subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=RUN_SECONDS, preexec_fn=default_signals)


def ansible_environment(scratch, binary):
    env = dict(os.environ)
    # An empty configuration and a private home keep the user's and the
    # system's Ansible settings, and its temporary files, out of the runs.
    config = os.path.join(scratch, "ansible.cfg")
    open(config, "w").close()
    env.update(ANSIBLE_CONFIG=config, HOME=scratch, LC_ALL="C.UTF-8", ANSIBLE_NOCOLOR="1",
               ANSIBLE_STDOUT_CALLBACK="default", ANSIBLE_PYTHON_INTERPRETER="auto_silent",
               ANSIBLE_RETRY_FILES_ENABLED="False", ANSIBLE_NOCOWS="1",
               ANSIBLE_COLLECTIONS_PATH=COLLECTIONS)
    env.pop("ANSIBLE_FORCE_COLOR", None)
    env["PATH"] = os.path.dirname(binary) + os.pathsep + env.get("PATH", "")
    return env


def write_playbook(path, arguments):
    # JSON is YAML too, and keeps every backslash as it is.
    play = [{"hosts": "all", "gather_facts": False,
             "tasks": [{"name": "Configure KESTROVA", MODULE: arguments}]}]
    with open(path, "w") as playbook:
        json.dump(play, playbook, indent=2)


def binary_message(binary, directory, settings):
    # What the binary itself says for the same request, to compare with the task's message.
    options = ["--%s=%s" % (name.replace("_", "-"), value) for name, value in settings.items()]
    answer = subprocess.run([binary, "--directory=" + directory] + options, capture_output=True,
                            text=True, timeout=RUN_SECONDS, preexec_fn=default_signals)
    return answer.returncode, answer.stderr.strip()


def file_state(path):
    if not os.path.isfile(path):
        return None, None
    with open(path, "rb") as record:
        return record.read(), os.stat(path).st_mtime_ns


def check_run(row, binary, directory, env, scratch):
    """Runs one row; returns the problems found and the recap line."""
    arguments = dict(row.settings, dir=directory, **(row.attributes or {}))
    if row.binary:
        arguments["binary"] = row.binary
    elif not row.binary_on_path:
        arguments["binary"] = binary
    if row.before:
        row.before(directory)
    playbook = os.path.join(scratch, "play.yml")
    write_playbook(playbook, arguments)
    record_path = os.path.join(directory, "CONFIG.KST")
    _, mtime_before = file_state(record_path)
    answer = run(["ansible-playbook", "-v", "-i", "localhost,", "-c", "local"] + row.flags
                 + [playbook], env, scratch)
    output = answer.stdout + answer.stderr
    problems = []
    if "\x1b" in output:
        problems.append("a control byte reached the output")
    recaps = [line for line in answer.stdout.splitlines() if RECAP.match(line)]
    results = [RESULT.match(line) for line in answer.stdout.splitlines()]
    results = [json.loads(match.group(1)) for match in results if match]
    if len(recaps) != 1 or len(results) != 1:
        return ["no single recap and task result in the output:\n" + output], None
    counts = RECAP.match(recaps[0]).groups()
    result = results[0]
    wanted_counts = ("1", "1" if row.changed else "0", "0", "0") if not row.failed else \
        ("0", "0", "0", "1")
    if counts != wanted_counts:
        problems.append("recap %s, wanted ok, changed, unreachable, failed = %s" %
                        (recaps[0].strip(), ", ".join(wanted_counts)))
    if answer.returncode != (2 if row.failed else 0):
        problems.append("ansible-playbook ended with status %d" % answer.returncode)
    for key, value in (row.returned or {}).items():
        if result.get(key) != value:
            problems.append("result %s is %r, wanted %r" % (key, result.get(key), value))
    for line in row.shown:
        if line not in output.splitlines():
            problems.append("output does not show %r" % line)
    if row.failed and row.status is None:
        for text in row.names:
            if text not in result.get("msg", ""):
                problems.append("the message %r does not name %r" % (result.get("msg"), text))
    elif row.failed:
        status, message = binary_message(binary, directory, row.settings)
        if status != row.status:
            problems.append("the binary itself ended with status %d, wanted %d" %
                            (status, row.status))
        if result.get("msg") != message:
            problems.append("task message %r, the binary says %r" % (result.get("msg"), message))
        for text in row.names:
            if text not in message:
                problems.append("the message does not name %r" % text)
    for key in row.absent:
        if key in result:
            problems.append("the result has %s (%r)" % (key, result[key]))
    if row.owned:
        problems += owner_problems(record_path, row.owned)
    if row.backups is not None:
        problems += backup_problems(directory, result, row)
    content, mtime_after = file_state(record_path)
    if content != row.record:
        problems.append("record is %r, wanted %r" % (content, row.record))
    if row.mtime_kept and mtime_after != mtime_before:
        problems.append("the file was written (modification time moved)")
    if row.place == "new" and os.path.lexists(directory):
        problems.append("the directory of a new host was created")
    return problems, recaps[0].strip()


def backup_problems(directory, result, row):
    names = sorted(name for name in os.listdir(directory)
                   if re.fullmatch(r"CONFIG\.KST\.\d+\.\d{4}-\d\d-\d\d@\d\d:\d\d:\d\d~", name))
    contents = []
    for name in names:
        with open(os.path.join(directory, name), "rb") as copy:
            contents.append(copy.read())
    problems = []
    if contents != row.backups:
        problems.append("backups %r, wanted %r" % (contents, row.backups))
    if "backup_file" not in row.absent and \
            result.get("backup_file") not in [os.path.join(directory, n) for n in names]:
        problems.append("backup_file %r names none of %r" % (result.get("backup_file"), names))
    return problems


def owner_problems(path, owned):
    user, group, mode = owned
    if not os.path.isfile(path):
        return ["there is no record to own"]
    status = os.stat(path)
    problems = []
    if user and pwd.getpwuid(status.st_uid).pw_name != user:
        problems.append("record owned by %s, wanted %s" % (pwd.getpwuid(status.st_uid).pw_name,
                                                          user))
    if group and grp.getgrgid(status.st_gid).gr_name != group:
        problems.append("record in group %s, wanted %s" % (grp.getgrgid(status.st_gid).gr_name,
                                                          group))
    if status.st_mode & 0o7777 != mode:
        problems.append("record mode %04o, wanted %04o" % (status.st_mode & 0o7777, mode))
    if user and user != pwd.getpwuid(os.getuid()).pw_name:
        # The point of it: the account can still write its record.
        answer = subprocess.run(["/bin/sh", "-c", 'exec 3<>"$1"', "sh", path], user=user,
                                capture_output=True, text=True, timeout=RUN_SECONDS)
        if answer.returncode != 0:
            problems.append("%s cannot write the record: %s" % (user, answer.stderr.strip()))
    return problems


def check_documentation(env, scratch):
    problems = []
    # By the collection's name, as a user asks for it.
    answer = run(["ansible-doc", MODULE], env, scratch)
    if answer.returncode != 0:
        return ["ansible-doc failed:\n" + answer.stdout + answer.stderr]
    # The title's case is ansible-core's own: capitals up to 2.14, the
    # module's name as written from 2.19.
    if MODULE.lower() not in answer.stdout.lower():
        problems.append("ansible-doc does not show %r" % MODULE)
    for text in ("= dir", "- data_dir", "- display", "- printer", "- binary", "EXAMPLES:",
                 "RETURN VALUES:", "check_mode:", "diff_mode:"):
        if text not in answer.stdout:
            problems.append("ansible-doc does not show %r" % text)
    return problems


def check_example(env, scratch):
    # The example, as a user runs it from the source tree, on a group holding
    # this machine only: no collection path given, the one beside it is found.
    env = dict(env)
    env.pop("ANSIBLE_COLLECTIONS_PATH")
    inventory = os.path.join(scratch, "hosts.ini")
    with open(inventory, "w") as hosts:
        hosts.write("[kestrova]\nlocalhost ansible_connection=local\n")
    directory = os.path.join(scratch, "example", "kestrova")
    variables = {"kestrova_dir": directory, "kestrova_user": pwd.getpwuid(os.getuid()).pw_name}
    answer = run(["ansible-playbook", "-i", inventory, "-e", json.dumps(variables), EXAMPLE],
                 env, scratch)
    if answer.returncode != 0:
        return ["example.yml failed:\n" + answer.stdout + answer.stderr]
    content, _ = file_state(os.path.join(directory, "CONFIG.KST"))
    wanted = b"K:\\KESTROVA\\DATA\\".ljust(30) + b"640x350" + b"IBM  "
    if content != wanted:
        return ["example.yml stored %r, wanted %r" % (content, wanted)]
    return []


# The service account's swapper: CONFIG.KST and a link of his to root's
# secret exchange their names, again and again, each swap atomic.
SWAPPER = r"""
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
at = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
while True:
    libc.renameat2(at, b"CONFIG.KST", at, b"swap", 2)  # RENAME_EXCHANGE
"""

# The way owner, group and mode used to be set: a look at the name, then
# Ansible's own helper on the name.
NAME_BASED_MODULE = r"""
import os
from ansible.module_utils.basic import AnsibleModule
module = AnsibleModule(argument_spec=dict(path=dict(type="path")), add_file_common_args=True)
path = module.params["path"]
if os.path.islink(path):
    module.fail_json(msg="a symbolic link")
file_args = module.load_file_common_arguments(module.params, path=path)
module.exit_json(changed=module.set_fs_attributes_if_different(file_args, False, expand=False))
"""


def race_once(env, scratch, task, runs):
    """Runs the task `runs` times while the swapper runs; the secret's (mode, uid) after each."""
    vault = os.path.join(scratch, "vault")
    race = os.path.join(scratch, "race")
    shutil.rmtree(race, ignore_errors=True)
    os.makedirs(vault, mode=0o755, exist_ok=True)
    secret = os.path.join(vault, "secret")
    with open(secret, "wb") as out:
        out.write(RECORD)
    os.chmod(secret, 0o600)
    service = pwd.getpwnam(SERVICE_USER)
    os.mkdir(race, 0o755)
    os.chown(race, service.pw_uid, service.pw_gid)
    record = os.path.join(race, "CONFIG.KST")
    with open(record, "wb") as out:
        out.write(RECORD)
    os.chown(record, service.pw_uid, service.pw_gid)
    os.symlink(secret, os.path.join(race, "swap"))
    os.lchown(os.path.join(race, "swap"), service.pw_uid, service.pw_gid)
    playbook = os.path.join(scratch, "race.yml")
    play = [{"hosts": "all", "gather_facts": False,
             "tasks": [dict(task(race), name="Set the record up", ignore_errors=True,
                            loop=list(range(runs)))]}]
    with open(playbook, "w") as out:
        json.dump(play, out)
    # The system's Python, which the account can run.
    swapper = subprocess.Popen(["/usr/bin/python3", "-c", SWAPPER, race], user=SERVICE_USER)
    try:
        run(["ansible-playbook", "-i", "localhost,", "-c", "local", playbook], env, scratch)
    finally:
        swapper.kill()
        swapper.wait()
    status = os.stat(secret)
    return status.st_mode & 0o7777, status.st_uid


def check_race(env, scratch, binary):
    # The account that owns the directory swaps the record's name with a link
    # to a root-only secret while root's task gives the record its owner and
    # mode. The name-based way loses the race; the module never does.
    library = os.path.join(scratch, "library")
    os.makedirs(library, exist_ok=True)
    with open(os.path.join(library, "name_based_attributes.py"), "w") as out:
        out.write(NAME_BASED_MODULE)
    env = dict(env, ANSIBLE_LIBRARY=library)
    attributes = {"owner": SERVICE_USER, "mode": "0664"}
    old = race_once(env, scratch, lambda race: {"name_based_attributes": dict(
        attributes, path=os.path.join(race, "CONFIG.KST"))}, 40)
    problems = []
    if old == (0o600, 0):
        problems.append("the name-based way never lost the race: the race was not made")
    new = race_once(env, scratch, lambda race: {MODULE: dict(attributes, dir=race,
                                                             binary=binary)}, 40)
    if new != (0o600, 0):
        problems.append("the secret became %04o, uid %d" % new)
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("ansible-playbook") is None or shutil.which("ansible-doc") is None:
        print("skipped: ansible-playbook is not installed (apt-get install ansible-core)")
        return SKIPPED
    binary = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory(prefix="kestrova-ansible-") as scratch:
        env = ansible_environment(scratch, binary)
        places = {place: os.path.join(scratch, place)
                  for place in ("record", "blocked", "hostile", "empty")}
        for place in places.values():
            os.mkdir(place)
        places["new"] = os.path.join(scratch, "new-host", "kestrova")
        places["service"] = os.path.join(scratch, "service")
        as_root = os.getuid() == 0 and SERVICE_GROUP is not None
        if as_root:
            # A directory the service account owns, which it can reach.
            os.chmod(scratch, 0o711)
            os.mkdir(places["service"], 0o755)
            os.chown(places["service"], pwd.getpwnam(SERVICE_USER).pw_uid, -1)
        os.mkdir(os.path.join(places["blocked"], "CONFIG.KST"))
        with open(os.path.join(places["hostile"], "CONFIG.KST"), "wb") as record:
            record.write(HOSTILE)
        places["linked"] = os.path.join(scratch, "linked")
        os.mkdir(places["linked"])
        with open(os.path.join(places["linked"], "kept.KST"), "wb") as record:
            record.write(RECORD)
        os.chmod(os.path.join(places["linked"], "kept.KST"), 0o640)
        os.symlink("kept.KST", os.path.join(places["linked"], "CONFIG.KST"))
        checks = [(row.name, lambda row=row: check_run(row, binary, places[row.place], env,
                                                       scratch))
                  for row in RUNS if as_root or not row.as_root]
        for row in RUNS:
            if row.as_root and not as_root:
                print("skip  %s (needs root and the user %s)" % (row.name, SERVICE_USER))
        checks.append(("ansible-doc shows the documentation",
                       lambda: (check_documentation(env, scratch), None)))
        checks.append(("example.yml configures this machine",
                       lambda: (check_example(env, scratch), None)))
        if as_root:
            checks.append(("owner and mode never reach a file swapped in for the record",
                           lambda: (check_race(env, scratch, binary), None)))
        for name, check in checks:
            problems, recap = check()
            print("%s  %s" % ("FAIL" if problems else "ok  ", name))
            if recap:
                print("      " + recap)
            for problem in problems:
                print("      " + problem.replace("\n", "\n      "))
            failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
