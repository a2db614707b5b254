#!/bin/sh
# Runs an installed velumen-media on a picture it makes: a wrong command line must be refused
# with the usage, and a tiny picture must come out widescreen as a PNG.
#
#   media-tool.sh VELUMEN_MEDIA
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
"$tool" >/dev/null 2>"$work/usage" || status=$?
[ "$status" = 2 ] || { echo "velumen-media without a command: status $status"; exit 1; }
grep -q "^usage: velumen-media" "$work/usage" || { echo "no usage text"; exit 1; }

# A 2 x 2 PNG, red above blue.
printf '\211\120\116\107\015\012\032\012\000\000\000\015\111\110\104\122\000\000\000\002\000\000\000\002\010\002\000\000\000\375\324\232\163\000\000\000\021\111\104\101\124\170\234\143\370\317\300\000\104\014\140\362\077\000\033\362\003\375\363\347\113\261\000\000\000\000\111\105\116\104\256\102\140\202' >"$work/in.png"
"$tool" widescreen "$work/in.png" "$work/out.png" || { echo "widescreen: status $?"; exit 1; }
[ "$(head -c 8 "$work/out.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
  || { echo "widescreen did not write a PNG"; exit 1; }
