#!/usr/bin/env bash
# Under the merge lock: rebase on the current main, incremental build, quick tests of my folders, ff-merge.
set -euo pipefail
cd /work/wt/writer
flock /work/merge.lock bash -c '
set -euo pipefail
git rebase main >/dev/null
JOBS=24 scripts/build >/tmp/writer-land-build.log 2>&1 || { tail -20 /tmp/writer-land-build.log; exit 1; }
(cd build && ctest -j12 -R "QTRVideo2/Writing|platform/media|Layout3" 2>&1 | tail -3)
cd /work/main && git merge --ff-only writer | tail -1
'
