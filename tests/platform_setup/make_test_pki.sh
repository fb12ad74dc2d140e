#!/usr/bin/env bash
# Makes a throw-away certificate authority in folder $1 for the provisioning
# tests: a server certificate for 127.0.0.1, a code-signing certificate, and
# $1/unsigned.exe signed by it (signed.exe), by a second authority's signer of
# the same name (foreign_root.exe) and by another signer (other_signer.exe).
set -euo pipefail
cd "$1"

authority() {  # name subject
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.pem" -days 2 -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

issue() {  # name subject authority extensions...
  local name=$1 subject=$2 issuer=$3
  shift 3
  printf '%s\n' "$@" >"$name.ext"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject" 2>/dev/null
  openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -CAcreateserial -out "$name.pem" \
    -days 2 -extfile "$name.ext" 2>/dev/null
}

code_signing=("basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning")

authority ca "/CN=Throw-away Test Root"
authority other_ca "/CN=Throw-away Other Root"
issue server "/CN=127.0.0.1" ca "basicConstraints=CA:FALSE" "subjectAltName=IP:127.0.0.1" \
  "extendedKeyUsage=serverAuth"
issue signer "/O=Test Vendor/CN=Test Vendor" ca "${code_signing[@]}"
issue impostor "/O=Test Vendor/CN=Test Vendor" other_ca "${code_signing[@]}"
issue other_signer "/O=Someone Else/CN=Someone Else" ca "${code_signing[@]}"

sign() {  # signer output
  osslsigncode sign -certs "$1.pem" -key "$1.key" -in unsigned.exe -out "$2" >/dev/null
}
sign signer signed.exe
sign impostor foreign_root.exe
sign other_signer other_signer.exe
