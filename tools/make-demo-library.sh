#!/usr/bin/env bash
# make-demo-library.sh LIBRARY [SETTINGS_HOME]
#
# Writes a small demo library into LIBRARY: four characters, three locations and three
# projects with drawn pictures of several sizes, prompts in English and German and a few
# video file names. Items are made by the app's own command tool (quorivane-call), so their
# folders and records are exactly what the app writes. With SETTINGS_HOME, the settings file
# under it (SETTINGS_HOME/QuorivaneCharacterDashboard/config.json) is pointed at LIBRARY; run
# the app with XDG_CONFIG_HOME=SETTINGS_HOME to see it.
#
# A LIBRARY this script wrote before is kept as it is (the app may have changed it since); any
# other folder that is not empty is refused, and so is the user's own settings folder, so a
# real library or real settings are never touched. The library is written in a folder beside
# LIBRARY and renamed into place when complete, so an interrupted run leaves nothing half made.
#
# Needs quorivane-call ($QUORIVANE_CALL, default build/quorivane-call) and rsvg-convert.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
call=${QUORIVANE_CALL:-$here/../build/quorivane-call}
marker=.quorivane-demo-library

fail() {
    echo "make-demo-library.sh: $*" >&2
    exit 1
}

[ $# -ge 1 ] && [ $# -le 2 ] || {
    echo "usage: make-demo-library.sh LIBRARY [SETTINGS_HOME]" >&2
    exit 2
}
[ -x "$call" ] || fail "quorivane-call not found at $call (build first, or set QUORIVANE_CALL)"
command -v rsvg-convert >/dev/null || fail "rsvg-convert is missing (tools/install-deps.sh)"

library=$(realpath -m -- "$1")
settings_home=
if [ $# -eq 2 ]; then
    settings_home=$(realpath -m -- "$2")
    own_settings=$(realpath -m -- "${XDG_CONFIG_HOME:-${HOME:-/nonexistent}/.config}")
    [ "$settings_home" != "$own_settings" ] ||
        fail "$settings_home is your own settings folder; give the demo a folder of its own"
fi

# The names and prompts below need no JSON escapes; a library path that would is refused
# rather than escaped.
case $library in
*[\"\\]* | *[[:cntrl:]]*)
    fail "the library path may not hold a quotation mark, backslash or control character" ;;
esac

json_string() { printf '"%s"' "$1"; }

# A comma-separated list as a JSON array of strings.
json_list() {
    local out= item
    local -a items=()
    [ -z "$1" ] || IFS=, read -r -a items <<<"$1"
    for item in "${items[@]}"; do
        out+=${out:+,}$(json_string "$item")
    done
    printf '[%s]' "$out"
}

xml_text() {
    local text=${1//&/&amp;}
    text=${text//</&lt;}
    printf '%s' "${text//>/&gt;}"
}

# The first letter of each of the first two words.
initials() {
    local word out=
    for word in $1; do
        out+=${word:0:1}
        [ ${#out} -lt 2 ] || break
    done
    printf '%s' "$out"
}

# draw KIND NAME CAPTION HUE WIDTH HEIGHT VARIANT OUTPUT
# A gradient in the item's hue with a figure (KIND figure) or a landscape (KIND place), the
# item's initials and a caption. VARIANT moves things about so that no two pictures match.
draw() {
    local kind=$1 name=$2 caption=$3 hue=$4 w=$5 h=$6 variant=$7 output=$8
    local small=$((w < h ? w : h))
    local shift=$(((variant % 3 - 1) * w / 6))
    local light="hsl($hue,65%,62%)" dark="hsl($(((hue + 40) % 360)),55%,20%)"
    local x2=$((variant % 2)) shapes
    if [ "$kind" = figure ]; then
        local cx=$((w / 2 + shift)) head=$((small * 15 / 100))
        shapes="<circle cx='$cx' cy='$((h * 40 / 100))' r='$head' fill='hsl($hue,30%,14%)' opacity='0.85'/>
  <ellipse cx='$cx' cy='$((h * 40 / 100 + head * 27 / 10))' rx='$((head * 19 / 10))' ry='$((head * 16 / 10))' fill='hsl($hue,30%,14%)' opacity='0.85'/>"
    else
        local horizon=$((h * (58 + variant % 3 * 6) / 100))
        shapes="<circle cx='$((w * 70 / 100 + shift))' cy='$((h * 30 / 100))' r='$((small / 9))' fill='hsl($(((hue + 180) % 360)),80%,85%)'/>
  <path d='M0 $horizon Q $((w / 3)) $((horizon - h / 5)) $((w * 2 / 3)) $horizon T $w $((horizon - h / 12)) V $h H 0 Z' fill='hsl($hue,40%,18%)' opacity='0.9'/>"
    fi
    rsvg-convert --output "$output" /dev/stdin <<EOF
<svg xmlns="http://www.w3.org/2000/svg" width="$w" height="$h">
  <defs>
    <linearGradient id="sky" x1="$x2" y1="0" x2="$((1 - x2))" y2="1">
      <stop offset="0" stop-color="$light"/>
      <stop offset="1" stop-color="$dark"/>
    </linearGradient>
  </defs>
  <rect width="$w" height="$h" fill="url(#sky)"/>
  $shapes
  <text x="$((small / 12))" y="$((small / 5))" font-family="DejaVu Sans" font-weight="bold"
        font-size="$((small / 6))" fill="#ffffff" opacity="0.8">$(xml_text "$(initials "$name")")</text>
  <rect y="$((h - small / 8))" width="$w" height="$((small / 8))" fill="#000000" opacity="0.45"/>
  <text x="$((w / 2))" y="$((h - small / 24))" text-anchor="middle" font-family="DejaVu Sans"
        font-size="$((small / 20))" fill="#ffffff">$(xml_text "$caption")</text>
</svg>
EOF
}

# name|hue|short prompt
characters=(
    "Vicki Lang|210|Young woman with short silver hair and a denim jacket, soft window light, 35 mm film"
    "Zoë Müller|330|Junge Frau mit roten Locken und Sommersprossen, weiches Abendlicht, Porträt auf Kleinbildfilm"
    "Kofi Mensah|30|Tall man in a mustard coat under warm street light, shallow depth of field"
    "Ines Brandt|150|Ältere Dame mit Lesebrille und grünem Schal, ruhiger Blick, Studiolicht"
)
locations=(
    "Café Lumière|40|Kleines Café in Paris bei Regen, warmes Licht hinter beschlagenen Fenstern"
    "Harbour at Dawn|195|Quiet harbour at dawn, fishing boats, mist over the water, no people"
    "Alte Mühle|100|Alte Wassermühle am Waldrand, Moos auf dem Rad, Morgennebel"
)
# name|hue|characters|locations|videos (lists comma-separated; only items made above)
projects=(
    "Night Shift|240|Vicki Lang,Kofi Mensah|Harbour at Dawn|teaser.mp4"
    "Sommerregen|280|Zoë Müller,Ines Brandt|Café Lumière,Alte Mühle|Szene 1.mp4,Szene 2.mp4"
    "The Visit|10|Vicki Lang,Zoë Müller|Alte Mühle|"
)

# write_library ROOT SETTINGS: the items through quorivane-call with settings of its own in
# SETTINGS pointing at ROOT, then the pictures and videos.
write_library() {
    local root=$1 settings=$2 entry name hue prompt people places videos video n=0
    mkdir -p "$root" "$settings/QuorivaneCharacterDashboard"
    printf '{"rootFolder":%s}' "$(json_string "$root")" \
        >"$settings/QuorivaneCharacterDashboard/config.json"
    app() { XDG_CONFIG_HOME=$settings "$call" "$@" >/dev/null; }

    for entry in "${characters[@]}"; do
        IFS='|' read -r name hue prompt <<<"$entry"
        app create_person "{\"name\":$(json_string "$name"),\"shortPrompt\":$(json_string "$prompt")}"
        local item=$root/Characters/$name
        n=$((n + 1))
        draw figure "$name" "$name" "$hue" 512 768 $n "$item/Foundation/portrait 1.png"
        draw figure "$name" "$name · angle 1" "$hue" 1024 1024 $((n + 1)) "$item/Angles/angle 1.png"
        draw figure "$name" "$name · angle 2" "$hue" 512 768 $((n + 2)) "$item/Angles/angle 2.png"
        draw place "$name" "$name · shot 1" "$hue" 768 512 $n "$item/Shots/shot 1.png"
        draw figure "$name" "$name · shot 2" "$hue" 768 512 $((n + 2)) "$item/Shots/shot 2.png"
    done
    # A second foundation picture: the hero is the first one in sorted order.
    draw figure "Vicki Lang" "Vicki Lang · portrait 2" 210 512 768 2 \
        "$root/Characters/Vicki Lang/Foundation/portrait 2.png"

    for entry in "${locations[@]}"; do
        IFS='|' read -r name hue prompt <<<"$entry"
        app create_location "{\"name\":$(json_string "$name"),\"shortPrompt\":$(json_string "$prompt")}"
        local item=$root/Locations/$name
        n=$((n + 1))
        draw place "$name" "$name" "$hue" 768 512 $n "$item/Foundation/overview.png"
        draw place "$name" "$name · angle 1" "$hue" 1024 1024 $((n + 1)) "$item/Angles/angle 1.png"
        draw place "$name" "$name · shot 1" "$hue" 768 512 $((n + 2)) "$item/Shots/shot 1.png"
        draw place "$name" "$name · shot 2" "$hue" 512 768 $((n + 1)) "$item/Shots/shot 2.png"
    done

    for entry in "${projects[@]}"; do
        IFS='|' read -r name hue people places videos <<<"$entry"
        app create_project "{\"name\":$(json_string "$name"),\"personen\":$(json_list "$people"),\"orte\":$(json_list "$places")}"
        local item=$root/Projects/$name
        n=$((n + 1))
        draw place "$name" "$name · scene 1" "$hue" 768 512 $n "$item/Shots/scene 1.png"
        draw figure "$name" "$name · scene 2" "$hue" 1024 1024 $((n + 1)) "$item/Shots/scene 2.png"
        draw figure "$name" "$name · scene 3" "$hue" 512 768 $((n + 2)) "$item/Shots/scene 3.png"
        local -a clips=()
        [ -z "$videos" ] || IFS=, read -r -a clips <<<"$videos"
        for video in "${clips[@]}"; do
            : >"$item/Videos/$video"
        done
    done
    : >"$root/$marker"
}

if [ -e "$library/$marker" ]; then
    echo "Keeping the demo library in $library"
elif [ -e "$library" ] && [ -n "$(ls -A -- "$library" 2>/dev/null || echo x)" ]; then
    fail "$library is not empty and not a demo library; give the demo a folder of its own"
else
    mkdir -p -- "$(dirname -- "$library")"
    work=$(mktemp -d "$(dirname -- "$library")/.demo-library.XXXXXX")
    trap 'rm -rf -- "$work"' EXIT
    write_library "$work/library" "$work/settings"
    # Replaces an empty folder of that name, if there is one.
    mv -T -- "$work/library" "$library"
    rm -rf -- "$work"
    trap - EXIT
    echo "Wrote a demo library to $library"
fi

if [ -n "$settings_home" ]; then
    config=$settings_home/QuorivaneCharacterDashboard
    mkdir -p -- "$config"
    printf '{"rootFolder":%s}' "$(json_string "$library")" >"$config/config.json.tmp"
    mv -f -- "$config/config.json.tmp" "$config/config.json"
    echo "Settings for the demo: XDG_CONFIG_HOME=$settings_home"
fi
