# Shared by the scripts here: stop at the first error, and work from the project's root.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Says what is being done, with a dot every five seconds while it goes on, and runs a command whose output is shown
# only when it fails.
# usage: step "Building the DLL" COMMAND...
step() {
    local what=$1 log line status=0 started=$SECONDS shown=$SECONDS
    shift
    log=$(mktemp)
    printf '%s ...' "$what"
    "$@" 2>&1 | while :; do
        if IFS= read -r -t 1 line; then
            printf '%s\n' "$line" >>"$log"
        elif (($? <= 128)); then
            printf '%s' "$line" >>"$log"  # the end of the output
            break
        else
            printf '%s' "$line" >>"$log"  # part of a line, the rest of which is still to come
        fi
        if ((SECONDS - shown >= 5)); then
            printf .
            shown=$SECONDS
        fi
    done || status=${PIPESTATUS[0]}
    if ((status == 0)); then
        echo " done in $((SECONDS - started)) s"
    else
        echo " failed:"
        cat "$log" >&2
    fi
    rm -f "$log"
    return "$status"
}

# Installs those of the given Debian packages that are missing.
need_packages() {
    local package missing=() as_root=()
    for package in "$@"; do
        [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    echo "Installing from Debian, which can take a few minutes: ${missing[*]}"
    if ((EUID != 0)); then
        echo "That needs root, so sudo may ask for your password now."
        sudo -v
        as_root=(sudo)
    fi
    step "Updating the package lists" "${as_root[@]}" apt-get update
    step "Installing" "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}
