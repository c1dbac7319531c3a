#!/usr/bin/env bash
# Builds the container image with scripts/image (in a podman store of its
# own) and runs the command from the image's files in a chroot, as the
# image's user: a captioned label, the same bytes as the command here draws
# with the same face, and the server answering /healthz and a label.
#   image_test.sh SOURCE_TREE COMMAND
# Exits 77 (skipped), saying why, where this machine cannot: chroot needs
# root, and podman a kernel that lets it keep a store.
set -euo pipefail
source_tree=$1 command=$2
skip() {
  echo "image test skipped: $*"
  exit 77
}
fail() {
  echo "image test: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || skip "chroot needs root"
command -v podman >/dev/null || fail "podman is not installed (scripts/setup installs it)"

work=$(mktemp -d)
store=(--root "$work/store" --runroot "$work/run" --storage-driver vfs)
mounted=""
server=""
cleanup() {
  [ -z "$server" ] || kill -KILL "$server" 2>/dev/null || true
  [ -z "$mounted" ] || podman "${store[@]}" image unmount --all >/dev/null 2>&1 || true
  podman "${store[@]}" rmi --all --force >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
podman "${store[@]}" info >"$work/info" 2>&1 || skip "podman cannot keep a store here: $(tail -n 1 "$work/info")"

tag=localhost/kestrova:test
KESTROVA_PODMAN_OPTIONS="${store[*]}" "$source_tree/scripts/image" --command "$command" --tag "$tag" ||
  fail "scripts/image failed"
config=$(podman "${store[@]}" image inspect "$tag" --format '{{.Config.User}}|{{.Config.Entrypoint}}|{{.Config.Cmd}}')
[ "$config" = "65532:65532|[/usr/bin/kestrova]|[serve --listen 0.0.0.0:8080]" ] || fail "the image's configuration: $config"

image=$(podman "${store[@]}" image mount "$tag")
mounted=yes
files=$(cd "$image" && find . -type f | sort | tr '\n' ' ')
for file in ./usr/bin/kestrova ./etc/fonts/fonts.conf ./etc/passwd ./usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf; do
  grep -q "$file " <<<"$files" || fail "$file is not in the image: $files"
done
[ -n "$(find "$image/var/cache/fontconfig" -name '*.cache-*')" ] || fail "the image holds no font cache"
[ ! -e "$image/bin/sh" ] || fail "the image holds a shell"

in_image() {
  chroot --userspec=65532:65532 "$image" /usr/bin/kestrova "$@"
}
label=(--symbology code128 --text 'PARCEL 42' --caption --format png -)
in_image "${label[@]}" >"$work/image.png" 2>"$work/image.err" || fail "the label failed in the image: $(cat "$work/image.err")"
[ ! -s "$work/image.err" ] || fail "the label in the image printed: $(cat "$work/image.err")"
"$command" "${label[@]}" --char-set 'Liberation Sans' >"$work/here.png"
cmp -s "$work/image.png" "$work/here.png" || fail "the image's label is not the one drawn here in Liberation Sans"
"$command" --symbology code128 --text 'PARCEL 42' --format png - >"$work/plain.png"
! cmp -s "$work/image.png" "$work/plain.png" || fail "the image's label has no caption"

# chroot becomes the command, so that the signal reaches the server.
chroot --userspec=65532:65532 "$image" /usr/bin/kestrova serve --listen 127.0.0.1:0 2>"$work/serve.log" &
server=$!
for _ in $(seq 100); do
  grep -q 'listening on' "$work/serve.log" && break
  sleep 0.1
done
url=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/serve.log")
[ -n "$url" ] || fail "the server in the image does not listen: $(cat "$work/serve.log")"
[ "$(curl -sS "${url}healthz")" = ok ] || fail "/healthz did not answer ok"
curl -sS -o "$work/served.png" "${url}label?symbology=code128&text=PARCEL%2042&caption"
cmp -s "$work/served.png" "$work/image.png" || fail "the served label is not the command's"
kill -TERM "$server"
status=0
wait "$server" || status=$?
server=""
[ "$status" -eq 0 ] || fail "the server exited $status on SIGTERM: $(cat "$work/serve.log")"
echo "image test: $tag, $(podman "${store[@]}" image inspect "$tag" --format '{{.Size}}') bytes, $(wc -w <<<"$files") files"
