#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: (c) 2026, KESTROVA installer maintainers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Brings a host's CONFIG.KST to the wanted KESTROVA settings. The record is
# read, checked and written by kestrova-install itself, so the module keeps
# the same rules, lock and durable write as the form; it never touches the
# file on its own.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kestrova_config
short_description: Set the KESTROVA settings stored in CONFIG.KST
description:
  - Brings the data directory, display resolution and printer command set
    stored in C(CONFIG.KST) to the values given, through the installed
    C(kestrova-install) program and its command line.
  - The program applies the same rules as its form, so a value is accepted
    exactly when a user could have entered it there. Settings not given keep
    their stored values (after the defaults for blank fields).
  - Nothing is written when the record already holds the wanted values, so a
    second run reports no change and leaves the file's modification time.
  - With no setting and no O(owner), O(group) or O(mode) given, the module
    only reports the stored settings.
version_added: "1.0.0"
options:
  dir:
    description:
      - The directory that holds (or will hold) C(CONFIG.KST).
      - It must exist, except in check mode, where a directory that does not
        exist yet counts as a host without a record, and the result shows the
        change a new record would get.
    type: path
    required: true
  data_dir:
    description:
      - The drive and directory of the KESTROVA data files, at most 30
        characters, for instance C(C:\KESTROVA\).
      - Letters (stored as capitals), C([ \ ] ^ _), the grave accent, C(:) and
        space; digits, C(.), C(-) and C(/) are refused.
      - Cut at the first space and ended with C(\) unless it ends in C(\) or
        C(/), as the form stores it.
    type: str
  display:
    description:
      - The display resolution.
    type: str
    choices: [640x200, 640x350, 640x480, 720x348, 720x350, 720x400]
  printer:
    description:
      - The printer command set, stored as C(EPSON) or C(IBM).
      - The program takes either in any case; these choices are the forms a
        playbook writes.
    type: str
    choices: [EPSON, IBM, Epson, Ibm, epson, ibm]
  backup:
    description:
      - Before a run changes the stored record, the program copies the file as
        it was to a new file beside it, named as M(ansible.builtin.copy)
        names its backups (C(CONFIG.KST.PID.YYYY-MM-DD@HH:MM:SS~)), with the
        record's mode; its path is returned as RV(backup_file).
      - A run that changes nothing, creates the record, or only changes its
        attributes makes no copy; nor does check mode.
    type: bool
    default: false
  binary:
    description:
      - Path of the C(kestrova-install) program.
      - By default it is looked up on the C(PATH) of the managed host.
      - It is checked before anything runs; a path that is no executable file
        fails the task with a message that names it.
    type: path
extends_documentation_fragment:
  - action_common_attributes
  - files
attributes:
  check_mode:
    support: full
    details: The program is asked with C(--check); nothing is written or
      created. On a host without the directory the program is asked about an
      empty stand-in directory, so the result shows the values a new record
      would get.
  diff_mode:
    support: full
    details: C(before) and C(after) show the three settings, one C(name=value) line
      each; a byte that is no printable ASCII shows as C(\xNN). When there is
      no record yet, C(before) is empty. File attributes that change are shown
      beside them, as M(ansible.builtin.file) shows them.
  platform:
    platforms: posix
seealso:
  - module: ansible.builtin.lineinfile
    description: Keeps a line of a text file; CONFIG.KST is one fixed-width record with no lines.
  - module: ansible.builtin.template
    description: Writes a whole file from a template, without the program's rules or record lock.
  - module: ansible.builtin.copy
    description: Copies a whole file; it would replace settings another program changed.
  - module: ansible.builtin.file
    description: Owner, group and mode of any file, which this module sets on the record too.
notes:
  - O(owner), O(group) and O(mode) are given to C(CONFIG.KST) by the program
    itself (its C(--owner), C(--group) and C(--mode)), on the file it opened
    and judged, through its open descriptor and under the record lock, never
    on its name looked up again; a new record has them before its first byte
    is written. So an account that owns the directory cannot swap the name
    for a link to another file meanwhile and have that file changed.
  - They are set also when the record already held the settings, and a
    difference counts as a change, as with M(ansible.builtin.copy). In check
    mode they are compared only, and diff mode shows them before and after.
    O(mode) takes what C(chmod) takes, octal (C("0644")) or symbolic
    (C(u=rw,g=r,o=)); an owner or group the host does not know fails the task.
  - A O(mode) without a write bit for anyone (C("0444")) makes the record
    read-only to the program too, root included; later runs that change a
    setting then fail with error 75 until a mode with a write bit is given.
  - The other attributes of the files fragment (O(attributes), the SELinux
    ones) are set afterwards by Ansible's own file helper, on the name.
  - No attribute is set through a C(CONFIG.KST) that is a symbolic link;
    such a task fails. Owner, group and mode alone, with no setting, are
    given only to a record that exists.
  - C(unsafe_writes), which comes with the files fragment, does nothing here,
    since the program writes the record itself, under its record lock.
  - A refused value, or an error of the program (for instance a directory
    named C(CONFIG.KST)), fails the task with the program's own message,
    which names the value, or the file, the reason and the error number.
requirements:
  - kestrova-install with its command line (C(--json), C(--check)) on the
    managed host.
author:
  - KESTROVA installer maintainers (@kestrova)
"""

EXAMPLES = r"""
- name: Point KESTROVA at its data and an IBM printer
  kestrova.installer.kestrova_config:
    dir: /srv/kestrova
    data_dir: 'C:\KESTROVA\DATA\'
    display: 640x350
    printer: IBM

- name: Change only the display; the other settings keep their values
  kestrova.installer.kestrova_config:
    dir: /srv/kestrova
    display: 720x348

- name: Read the stored settings without changing anything
  kestrova.installer.kestrova_config:
    dir: /srv/kestrova
  register: kestrova

- name: Configure a directory that a service account owns, and give it the record
  kestrova.installer.kestrova_config:
    dir: /srv/kestrova
    display: 640x480
    owner: kestrova
    group: kestrova
    mode: "0664"

- name: Use a program installed outside PATH
  kestrova.installer.kestrova_config:
    dir: /srv/kestrova
    printer: epson
    binary: /opt/kestrova/bin/kestrova-install
"""

RETURN = r"""
file:
  description: Absolute path of the record file.
  returned: always
  type: str
  sample: /srv/kestrova/CONFIG.KST
exists:
  description: Whether C(CONFIG.KST) existed before the run (false for a
    directory that does not exist yet, in check mode).
  returned: always
  type: bool
  sample: true
data_dir:
  description: The data directory after the run (in check mode, the one a run would store).
  returned: always
  type: str
  sample: 'C:\KESTROVA\DATA\'
display:
  description: The display resolution after the run.
  returned: always
  type: str
  sample: 640x350
printer:
  description: The printer command set after the run, C(EPSON) or C(IBM).
  returned: always
  type: str
  sample: IBM
mode:
  description: The record's mode after the run, four octal digits (in check
    mode, the one a run would give it).
  returned: when the record exists
  type: str
  sample: "0664"
uid:
  description: The number of the record's owner after the run.
  returned: when the record exists
  type: int
  sample: 0
gid:
  description: The number of the record's group after the run.
  returned: when the record exists
  type: int
  sample: 0
owner:
  description: The name of the record's owner after the run, where the host has one.
  returned: when the record exists
  type: str
  sample: kestrova
group:
  description: The name of the record's group after the run, where the host has one.
  returned: when the record exists
  type: str
  sample: kestrova
backup_file:
  description: Absolute path of the copy made before the record was changed.
  returned: when O(backup) is true and the run changed the stored record
  type: str
  sample: /srv/kestrova/CONFIG.KST.4711.2027-01-04@23:55:01~
previous:
  description: The three settings before the run.
  returned: always
  type: dict
  contains:
    data_dir:
      description: The data directory before the run.
      type: str
      sample: 'A:\'
    display:
      description: The display resolution before the run.
      type: str
      sample: 640x200
    printer:
      description: The printer command set before the run.
      type: str
      sample: EPSON
"""

import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kestrova.installer.plugins.module_utils.kestrova_program import (
    RECORD_NAME, SETTINGS, checked_binary, directory_is_missing, parse_report, program_failure)

# The resolutions the form steps through, in its order.
DISPLAYS = ("640x200", "640x350", "640x480", "720x348", "720x350", "720x400")
# The printer names as a playbook writes them; the program takes any case.
PRINTER_CHOICES = ("EPSON", "IBM", "Epson", "Ibm", "epson", "ibm")
OPTION_NAMES = {
    "data_dir": "--data-dir",
    "display": "--display",
    "printer": "--printer",
}
# Status of --check when a set would change the record.
WOULD_CHANGE = 3
# The parameters add_file_common_args brings that set something on the file:
# the first three the program gives the record itself, by its descriptor;
# the others are left to Ansible's helper.
PROGRAM_ATTRIBUTES = ("owner", "group", "mode")
HELPER_ATTRIBUTES = ("seuser", "serole", "setype", "selevel", "attributes")
FILE_ATTRIBUTES = PROGRAM_ATTRIBUTES + HELPER_ATTRIBUTES
# What the program's report says of the record's attributes.
REPORTED_ATTRIBUTES = ("mode", "uid", "gid", "owner", "group")


def wanted_settings(params):
    return dict((name, params[name]) for name in SETTINGS if params[name] is not None)


def mode_text(module, mode):
    # As Ansible's file helper reads it: a number is the mode itself (YAML's
    # 0644 arrives as 420), a text is octal digits or chmod's symbolic form,
    # which the program checks.
    if isinstance(mode, int):
        return "%04o" % mode
    mode = str(mode)
    if mode == "preserve":
        module.fail_json(msg="mode: preserve is for copying a file; CONFIG.KST is set in place")
    return mode


def attribute_options(module):
    params = module.params
    options = []
    for name in ("owner", "group"):
        if params.get(name) is not None:
            options.append("--%s=%s" % (name, params[name]))
    if params.get("mode") is not None:
        options.append("--mode=" + mode_text(module, params["mode"]))
    return options


def program_command(binary, directory, wanted, attributes, check_mode, backup=False):
    # Every value is joined to its option with "=", so a value that starts
    # with "-" stays a value and is never read as another option.
    command = [binary, "--directory=" + directory, "--json"]
    if not wanted and not attributes:
        return command + ["--show"]
    command += ["%s=%s" % (OPTION_NAMES[name], wanted[name]) for name in SETTINGS if name in wanted]
    command += attributes
    if backup:
        command.append("--backup")
    if check_mode:
        command.append("--check")
    return command


def shown_safely(value):
    # The diff goes to the operator's terminal: a control byte from the file
    # is shown as \xNN, as the program's --show writes it, never sent as itself.
    return "".join(c if " " <= c <= "~" else "\\x%02x" % ord(c) for c in value)


def settings_text(settings):
    return "".join("%s=%s\n" % (name, shown_safely(settings[name])) for name in SETTINGS)


def checked_report(module, command, stdout, asked):
    keys = ("file", "exists") + SETTINGS + (("changed", "previous") if asked else ())
    return parse_report(module, command, stdout, keys)


def asked_directory(module):
    # Check mode on a new host: the task that makes the directory has not run
    # for real, so the program is asked about an empty stand-in instead, and
    # answers with the values a new record would get. --check and --show
    # create nothing there, and Ansible removes its temporary directory.
    directory = module.params["dir"]
    if module.check_mode and directory_is_missing(directory):
        return tempfile.mkdtemp(prefix="kestrova-new-", dir=module.tmpdir), True
    return directory, False


def run_program(module, binary, wanted, attributes):
    directory, stand_in = asked_directory(module)
    command = program_command(binary, directory, wanted, attributes, module.check_mode,
                              module.params["backup"])
    asked = bool(wanted or attributes)
    rc, stdout, stderr = module.run_command(command)
    changed = False
    if rc == WOULD_CHANGE and module.check_mode and asked:
        changed = True
    elif rc != 0:
        program_failure(module, command, rc, stdout, stderr)
    report = checked_report(module, command, stdout, asked)
    if stand_in:
        report["file"] = os.path.join(os.path.abspath(module.params["dir"]), RECORD_NAME)
    if not module.check_mode and asked:
        changed = bool(report.get("changed"))
    return report, changed


def attributes_asked(params, names=FILE_ATTRIBUTES):
    return any(params.get(name) is not None for name in names)


def refuse_unusable_record(module, wanted):
    # Before the program runs, so that nothing is changed: these refusals
    # only stop a task, a name swapped after this look reaches nothing, for
    # the program gives the attributes to the file it opened itself.
    record = os.path.join(module.params["dir"], RECORD_NAME)
    if os.path.islink(record):
        module.fail_json(msg="%s is a symbolic link: owner, group and mode are not set through it"
                         % os.path.abspath(record))
    # Only a setting creates the record: in check mode it would have been made.
    if not wanted and not os.path.lexists(record):
        module.fail_json(msg="%s does not exist: owner, group and mode are set once a setting "
                         "creates it" % os.path.abspath(record))


def apply_helper_attributes(module, report, changed, diff):
    # What the program does not set (chattr attributes, SELinux), by
    # Ansible's helper, as the builtins do; in check mode compared only.
    record = report["file"]
    if not os.path.lexists(record) and module.check_mode:
        return changed
    file_args = module.load_file_common_arguments(module.params, path=record)
    for name in PROGRAM_ATTRIBUTES:
        file_args[name] = None
    return module.set_fs_attributes_if_different(file_args, changed, diff=diff, expand=False)


def attributes_diff(module, report):
    # As ansible.builtin.file shows them: only what changes, the mode as
    # octal text, owner and group as numbers.
    before = dict(path=report["file"])
    after = dict(path=report["file"])
    now = dict((key, report[key]) for key in ("mode", "uid", "gid") if key in report)
    if not now and module.params.get("mode") is not None:
        mode = mode_text(module, module.params["mode"])
        now = dict(mode=mode) if mode.isdigit() else {}
    was = report.get("previous", {})
    for key, shown in (("mode", "mode"), ("uid", "owner"), ("gid", "group")):
        if key in now and was.get(key) != now[key]:
            if key in was:
                before[shown] = was[key]
            after[shown] = now[key]
    return dict(before=before, after=after)


def record_diff(report, previous, after):
    # A record that did not exist has no "before": the diff shows all three
    # settings coming in, also when they are the defaults.
    before = settings_text(previous) if report["exists"] else ""
    return dict(before=before, after=settings_text(after), before_header=report["file"],
                after_header=report["file"])


def main():
    module = AnsibleModule(
        argument_spec=dict(
            dir=dict(type="path", required=True),
            data_dir=dict(type="str"),
            display=dict(type="str", choices=list(DISPLAYS)),
            printer=dict(type="str", choices=list(PRINTER_CHOICES)),
            binary=dict(type="path"),
            backup=dict(type="bool", default=False),
        ),
        add_file_common_args=True,
        supports_check_mode=True,
    )
    binary = checked_binary(module)
    wanted = wanted_settings(module.params)
    attributes = attribute_options(module)
    if attributes_asked(module.params):
        refuse_unusable_record(module, wanted)
    report, changed = run_program(module, binary, wanted, attributes)
    after = dict((name, report[name]) for name in SETTINGS)
    # --show reports no previous values: nothing was asked to change.
    previous = dict((name, report.get("previous", after)[name]) for name in SETTINGS)
    diffs = []
    if module._diff and (changed or report["exists"]):
        diffs.append(record_diff(report, previous, after))
    if attributes:
        shown = attributes_diff(module, report)
        if len(shown["after"]) > 1:
            diffs.append(shown)
    if attributes_asked(module.params, HELPER_ATTRIBUTES):
        helper_diff = dict(before=dict(path=report["file"]), after=dict(path=report["file"]))
        changed = apply_helper_attributes(module, report, changed, helper_diff)
        if len(helper_diff["after"]) > 1:
            diffs.append(helper_diff)
    result = dict(changed=changed, file=report["file"], exists=report["exists"],
                  previous=previous, **after)
    result.update((key, report[key]) for key in REPORTED_ATTRIBUTES if key in report)
    if "backup_file" in report:
        result["backup_file"] = report["backup_file"]
    if module._diff and diffs:
        result["diff"] = diffs
    module.exit_json(**result)


if __name__ == "__main__":
    main()
