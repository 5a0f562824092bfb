#!/usr/bin/env bash
# Measures the transmitted signal with and without the transmit filter
# (feldhell_tx_spectrum, built with the tests, says how): the spectrum's
# widths at -26, -40 and -60 dB while the transmit screen sends a text, the
# strongest component beyond +-900 Hz of the tone, our receiver's copy of
# the text, and the CW identification's keying sidebands at +-500 Hz.
#   bash scripts/tools/measure_tx_spectrum.sh [off|WIDTH_HZ|default ...]   (default: off default)
# A measurement, not a test: nothing here passes or fails on a figure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/smoke/lib_smoke.sh"
resolve_feldhell
tool="$(dirname "$feldhell")/feldhell_tx_spectrum"
[ -x "$tool" ] || { echo "measure_tx_spectrum: no tool at $tool (build the tests)" >&2; exit 1; }
exec "$tool" "$@"
