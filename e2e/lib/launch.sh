#!/bin/sh
# Started by WebKitWebDriver in place of a browser. Runs the program given
# after the two file names, writes its process id to PID_FILE at once and its
# exit status to STATUS_FILE when it ends, so that a test can wait for the
# program's own exit status (the driver, not the test, is its parent).
# Usage: launch.sh STATUS_FILE PID_FILE PROGRAM [ARGUMENT...]
status_file=$1
pid_file=$2
shift 2
"$@" </dev/null &
child=$!
echo "$child" >"$pid_file"
wait "$child"
status=$?
echo "$status" >"$status_file.part" && mv "$status_file.part" "$status_file"
exit "$status"
