#!/usr/bin/env bash
# Fails when a source folder includes one that sits above it: platform, models, services, logic,
# context, views, app; and when the shared kit (views/kit), which every screen stands on, includes
# anything of the views outside it; and when anything includes QCoro's signal wait, which resumes
# freed frames (platform/signal_wait.h is the one way to wait for a signal).
set -euo pipefail
cd "$(dirname "$0")/../src"
layers=(platform models services logic context views app)
bad=0
for i in "${!layers[@]}"; do
  above=("${layers[@]:$((i + 1))}")
  ((${#above[@]})) || continue
  pattern="#include \"($(IFS='|'; echo "${above[*]}"))/"
  if hits=$(grep -rnE "$pattern" "${layers[$i]}" 2>/dev/null); then
    echo "${layers[$i]} includes a folder above it:"; echo "$hits"; bad=1
  fi
done
if hits=$(grep -rnE '#include "views/' views/kit 2>/dev/null | grep -vE '#include "views/kit/'); then
  echo "views/kit includes a screen above it:"; echo "$hits"; bad=1
fi
if hits=$(grep -rnE '#include <(QCoroSignal|qcoro/qcorosignal\.h)>' . ../tests ../bench 2>/dev/null); then
  echo "QCoro's signal wait is used; await a signal with platform/signal_wait.h:"; echo "$hits"; bad=1
fi
exit $bad
