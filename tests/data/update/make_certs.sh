#!/usr/bin/env bash
# Regenerates the test certificate authority and the two server certificates the update-check test serves.
# They are valid for a century so the committed files never expire under a test run.
set -euo pipefail
cd "$(dirname "$0")"
days=36500
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days "$days" \
    -subj "/CN=Corvane Test Update CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl genrsa -out server.key 2048 2>/dev/null
# sign <file> <common name> <subject alternative names>; both certificates share the one key.
sign() {
    openssl req -new -key server.key -out server.csr -subj "/CN=$2" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$3" > ext.cnf
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1" -days "$days" \
        -extfile ext.cnf 2>/dev/null
}
# The address the test connects to, and a certificate for another name (in the subject too, which TLS clients
# may also match) to prove host-name checking.
sign server.pem 127.0.0.1 "IP:127.0.0.1,DNS:localhost"
sign wrong_host.pem wrong-host.invalid "DNS:wrong-host.invalid"
rm -f server.csr ext.cnf ca.srl ca.key
chmod 644 server.key
