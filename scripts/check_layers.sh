#!/usr/bin/env bash
# Fails when a source folder includes one that sits above it: platform, models, services, logic,
# context, views, app; when a service folder includes one above it: base, app, generation, media,
# workspace, automode; when the shared kit (views/kit), which every screen stands on, includes
# anything of the views outside it; and when anything includes QCoro's signal wait, which resumes
# freed frames (platform/signal_wait.h is the one way to wait for a signal); and when a view writes
# a status colour as a fixed value instead of taking it from the theme (ui::statusColors()).
set -euo pipefail
cd "$(dirname "$0")/../src"
bad=0
# refuse_up <prefix> <what a folder is called> <folders, lowest first>
refuse_up() {
  local prefix=$1 what=$2 i above pattern hits
  shift 2
  local order=("$@")
  for i in "${!order[@]}"; do
    above=("${order[@]:$((i + 1))}")
    ((${#above[@]})) || continue
    pattern="#include \"$prefix($(IFS='|'; echo "${above[*]}"))/"
    if hits=$(grep -rnE "$pattern" "$prefix${order[$i]}" 2>/dev/null); then
      echo "$prefix${order[$i]} includes a $what above it:"; echo "$hits"; bad=1
    fi
  done
}
refuse_up "" folder platform models services logic context views app
rooms=(base app generation media workspace automode)
refuse_up services/ "service folder" "${rooms[@]}"
if unknown=$(ls services | grep -vxE "$(IFS='|'; echo "${rooms[*]}")"); then
  echo "service folders without a place in the order:"; echo "$unknown"; bad=1
fi
if hits=$(grep -rnE '#include "views/' views/kit 2>/dev/null | grep -vE '#include "views/kit/'); then
  echo "views/kit includes a screen above it:"; echo "$hits"; bad=1
fi
if hits=$(grep -rnE '#include <(QCoroSignal|qcoro/qcorosignal\.h)>' . ../tests ../bench 2>/dev/null); then
  echo "QCoro's signal wait is used; await a signal with platform/signal_wait.h:"; echo "$hits"; bad=1
fi
# The status colours no design colour shares: the failure reds, the soft warning's text and a plain
# message's ground, in any form a colour is written in. The warning orange and the greens are also
# a step's, a category's or a style swatch's colour, so a value alone cannot tell them apart.
status_hits=""
for rgb in F44336 EF9A9A E57373 FFE0B2 323232; do
  r=$((16#${rgb:0:2})) g=$((16#${rgb:2:2})) b=$((16#${rgb:4:2}))
  triple="[(][[:space:]]*(0x${rgb:0:2}|$r)[[:space:]]*,[[:space:]]*(0x${rgb:2:2}|$g)[[:space:]]*,[[:space:]]*(0x${rgb:4:2}|$b)[[:space:]]*[,)]"
  if hits=$(grep -rniE "(0x(FF)?$rgb|#$rgb)([^0-9a-f]|$)|$triple" views 2>/dev/null); then
    status_hits+="$hits"$'\n'
  fi
done
if [[ -n "$status_hits" ]]; then
  echo "views paint a status colour as a fixed value; take it from ui::statusColors():"; echo -n "$status_hits"; bad=1
fi
exit $bad
