#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: (c) 2027, KESTROVA installer maintainers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Reports the KESTROVA settings of one or more CONFIG.KST records. Each is
# read by kestrova-install --show --json, under the program's shared record
# lock and rules, so the values are the ones the form would show; nothing is
# ever written or created.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: kestrova_config_info
short_description: Report the KESTROVA settings stored in CONFIG.KST
description:
  - Reports the data directory, display resolution and printer command set
    stored in C(CONFIG.KST) in each directory given, through the installed
    C(kestrova-install) program and its C(--show --json).
  - Blank settings are reported with the defaults the form gives them, and a
    directory without C(CONFIG.KST), or one that does not exist, is reported
    with the values a new record would get, and C(exists) false.
  - It never changes anything, so it reports no change, and it runs the same
    in check mode.
  - To change the settings, use M(kestrova.installer.kestrova_config).
version_added: "1.1.0"
options:
  dir:
    description:
      - The directories that hold (or would hold) C(CONFIG.KST), one record
        each, reported in the order given.
      - A single directory may be given as a string.
    type: list
    elements: path
    required: true
  binary:
    description:
      - Path of the C(kestrova-install) program.
      - By default it is looked up on the C(PATH) of the managed host.
      - It is checked before anything runs; a path that is no executable file
        fails the task with a message that names it.
    type: path
extends_documentation_fragment:
  - action_common_attributes
attributes:
  check_mode:
    support: full
    details: It changes nothing in either mode.
  diff_mode:
    support: none
  platform:
    platforms: posix
seealso:
  - module: kestrova.installer.kestrova_config
    description: Sets the same settings, with check mode and diff mode.
  - module: ansible.builtin.stat
    description: The file's own facts (owner, mode, times) beside its settings.
notes:
  - An error of the program (for instance a directory named C(CONFIG.KST), or
    one that may not be read) fails the task with the program's own message,
    which names the file, the reason and the error number.
requirements:
  - kestrova-install with its command line (C(--show), C(--json)) on the
    managed host.
author:
  - KESTROVA installer maintainers (@kestrova)
"""

EXAMPLES = r"""
- name: Read the settings of one record
  kestrova.installer.kestrova_config_info:
    dir: /srv/kestrova
  register: kestrova

- name: Show them
  ansible.builtin.debug:
    msg: "{{ kestrova.records[0].data_dir }} {{ kestrova.records[0].display }} {{ kestrova.records[0].printer }}"

- name: Read the settings of several installations, with a program outside PATH
  kestrova.installer.kestrova_config_info:
    dir:
      - /srv/kestrova
      - /srv/kestrova-test
    binary: /opt/kestrova/bin/kestrova-install
  register: kestrova_all

- name: Find the installations whose printer is not IBM
  ansible.builtin.debug:
    msg: "{{ kestrova_all.records | rejectattr('printer', 'equalto', 'IBM') | map(attribute='file') | list }}"
"""

RETURN = r"""
records:
  description: The settings of each directory asked, in the order of O(dir).
  returned: always
  type: list
  elements: dict
  contains:
    dir:
      description: The directory as it was asked, made absolute.
      type: str
      sample: /srv/kestrova
    file:
      description: Absolute path of the record file.
      type: str
      sample: /srv/kestrova/CONFIG.KST
    exists:
      description: Whether C(CONFIG.KST) exists; false also for a directory
        that does not exist.
      type: bool
      sample: true
    data_dir:
      description: The data directory.
      type: str
      sample: 'C:\KESTROVA\DATA\'
    display:
      description: The display resolution.
      type: str
      sample: 640x350
    printer:
      description: The printer command set, C(EPSON) or C(IBM).
      type: str
      sample: IBM
"""

import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kestrova.installer.plugins.module_utils.kestrova_program import (
    RECORD_NAME, SETTINGS, checked_binary, directory_is_missing, parse_report, program_failure)


def read_record(module, binary, directory):
    directory = os.path.abspath(directory)
    asked = directory
    # A directory that does not exist holds no record: the program is asked
    # about an empty stand-in, which --show leaves empty, for the values a
    # new record would get. Ansible removes its temporary directory.
    if directory_is_missing(directory):
        asked = tempfile.mkdtemp(prefix="kestrova-new-", dir=module.tmpdir)
    # "=" joins the directory to its option, so a name that starts with "-"
    # stays a name.
    command = [binary, "--directory=" + asked, "--show", "--json"]
    rc, stdout, stderr = module.run_command(command)
    if rc != 0:
        program_failure(module, command, rc, stdout, stderr)
    report = parse_report(module, command, stdout, ("file", "exists") + SETTINGS)
    record = dict(dir=directory, file=os.path.join(directory, RECORD_NAME),
                  exists=bool(report["exists"]) and asked == directory)
    record.update((name, report[name]) for name in SETTINGS)
    return record


def main():
    module = AnsibleModule(
        argument_spec=dict(
            dir=dict(type="list", elements="path", required=True),
            binary=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    if not module.params["dir"]:
        module.fail_json(msg="dir names no directory")
    binary = checked_binary(module)
    records = [read_record(module, binary, directory) for directory in module.params["dir"]]
    module.exit_json(changed=False, records=records)


if __name__ == "__main__":
    main()
