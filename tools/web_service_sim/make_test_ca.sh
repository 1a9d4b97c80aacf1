#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate it signed for 127.0.0.1
# and localhost, in the given folder (created if missing):
#   ca.pem                      the authority's certificate: what a client trusts
#   server.pem, server.key      the simulator's --cert and --key
# Keys are made fresh on every run and never leave the folder; remove it when done.
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 <output folder>" >&2
    exit 2
fi
out=$1
mkdir -p "$out"
cd "$out"
umask 077

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout ca.key -out ca.pem -days 2 -subj "/CN=velk test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null

cat > server.ext <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
    -out server.pem -days 2 -extfile server.ext 2>/dev/null

# Only the server's key is needed from here on.
rm -f ca.key ca.srl server.csr server.ext
chmod 644 ca.pem server.pem
