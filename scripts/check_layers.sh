#!/usr/bin/env bash
# Fails when a source folder includes one that sits above it: platform, models, services, logic,
# context, views, app; when a service folder includes one above it: base, app, generation, media,
# workspace, automode; when the shared kit (views/kit), which every screen stands on, includes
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
rooms=(base app generation media workspace automode)
for i in "${!rooms[@]}"; do
  above=("${rooms[@]:$((i + 1))}")
  ((${#above[@]})) || continue
  pattern="#include \"services/($(IFS='|'; echo "${above[*]}"))/"
  if hits=$(grep -rnE "$pattern" "services/${rooms[$i]}" 2>/dev/null); then
    echo "services/${rooms[$i]} includes a service folder above it:"; echo "$hits"; bad=1
  fi
done
if unknown=$(ls services | grep -vxE "$(IFS='|'; echo "${rooms[*]}")"); then
  echo "service folders without a place in the order:"; echo "$unknown"; bad=1
fi
if hits=$(grep -rnE '#include "views/' views/kit 2>/dev/null | grep -vE '#include "views/kit/'); then
  echo "views/kit includes a screen above it:"; echo "$hits"; bad=1
fi
if hits=$(grep -rnE '#include <(QCoroSignal|qcoro/qcorosignal\.h)>' . ../tests ../bench 2>/dev/null); then
  echo "QCoro's signal wait is used; await a signal with platform/signal_wait.h:"; echo "$hits"; bad=1
fi
exit $bad
