#!/usr/bin/env bash
# Checks with OpenSSL the signatures that the Windows store's tests left: each NAME.sig must be a
# valid RSASSA-PKCS1-v1_5 SHA-256 signature over NAME.data by the key of the certificate NAME.der.
#
#   certstore/cryptoapi/testing/verify-signatures.sh FOLDER NAME...
set -euo pipefail
folder=$1
shift
status=0
for name in "$@"; do
  for extension in sig data der; do
    if [[ ! -s $folder/$name.$extension ]]; then
      echo "$name: no $name.$extension in $folder" >&2
      status=1
      continue 2
    fi
  done
  public_key=$(mktemp)
  openssl x509 -inform DER -in "$folder/$name.der" -pubkey -noout >"$public_key"
  if openssl dgst -sha256 -verify "$public_key" -signature "$folder/$name.sig" "$folder/$name.data"; then
    echo "$name: the signature verifies against its certificate"
  else
    echo "$name: the signature does not verify" >&2
    status=1
  fi
  rm -f "$public_key"
done
exit $status
