# -*- coding: utf-8 -*-
# Copyright: (c) 2027, KESTROVA installer maintainers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later
#
# What the collection's modules share: how kestrova-install is found, and
# how its failures and reports reach the task.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import errno
import json
import os

PROGRAM = "kestrova-install"
RECORD_NAME = "CONFIG.KST"
SETTINGS = ("data_dir", "display", "printer")


def directory_is_missing(directory):
    # Only a directory that is plainly not there yet: any other trouble (a
    # file in its place, no permission on a parent) is the program's to report.
    try:
        os.lstat(directory)
    except OSError as error:
        return error.errno == errno.ENOENT
    return False


def checked_binary(module):
    # Before anything runs, so that a wrong path is named as such, not as a
    # raw error of the process start with a status the program itself uses.
    binary = module.params["binary"]
    if binary is None:
        return module.get_bin_path(PROGRAM, required=True)
    if not os.path.exists(binary):
        module.fail_json(msg="%s: no such file (binary, the path of %s)" % (binary, PROGRAM))
    if not os.path.isfile(binary) or not os.access(binary, os.X_OK):
        module.fail_json(msg="%s: not an executable file (binary, the path of %s)"
                         % (binary, PROGRAM))
    return binary


def program_failure(module, command, rc, stdout, stderr):
    message = stderr.strip() or stdout.strip()
    if rc < 0:
        message = "%s was killed by signal %d" % (PROGRAM, -rc)
    elif not message:
        message = "%s ended with status %d and no message" % (PROGRAM, rc)
    module.fail_json(msg=message, rc=rc, cmd=command, stdout=stdout, stderr=stderr)


def parse_report(module, command, stdout, keys):
    # The program's JSON report, with the keys the caller reads.
    try:
        report = json.loads(stdout)
    except ValueError as error:
        module.fail_json(msg="%s gave no JSON report: %s" % (PROGRAM, error), cmd=command,
                         stdout=stdout)
    missing = [key for key in keys if key not in report]
    if missing:
        module.fail_json(msg="%s's report lacks %s" % (PROGRAM, ", ".join(missing)), cmd=command,
                         stdout=stdout)
    return report
