#!/usr/bin/env bash
# Builds a home folder whose browser databases and smart card hold the test identities, for the
# certificate store's tests. Everything is made from the engine's committed test PKI, except the
# card's certificate, which is issued here for the PKI's spare key.
#
#   certstore/testing/make-nss-home.sh OUT
#
# OUT/home/.pki/nssdb                         Chromium's shared database: the identity "signer"
#                                             with its issuing CA (no trust) and root (trusted as
#                                             a CA, "C,,"), the time-stamping certificate without
#                                             its key, "ec-key" marked as a user's certificate
#                                             ("u,u,u") although its key is nowhere, and the CA
#                                             OUT/distrusted-ca.der explicitly distrusted
#                                             ("p,p,p")
# OUT/home/.mozilla/firefox/profiles.ini      three profiles:
#   abcd1234.default-release                  "signer" again (a duplicate across databases),
#                                             "document-signing" (same key), "issuer-no-cn" (its
#                                             issuer is in no database: a partial chain); it
#                                             registers the SoftHSM module
#   missing.profile                           listed but never created
#   "OUT/else where/Ana's primary"            "expired", under the primary password
#                                             "primary-secret" (an absolute path, with a space and
#                                             a quote in it)
# OUT/home/snap/firefox/common/.mozilla/firefox
#   snapprof.default                          "non-repudiation"
# OUT/softhsm/softhsm2.conf                   a SoftHSM token "Vellumark Test Card", user PIN 1234,
#                                             holding the key "other" with the certificate
#                                             OUT/card.der under the object id 0a0b (not the hash
#                                             of the modulus, as on many real cards), and the
#                                             certificate OUT/lost-key.der with its public key
#                                             but without its private key (id 0c0d)
# OUT/card.der, OUT/card-key.pem              the card's certificate and key
# OUT/distrusted-ca.der                       the distrusted CA of Chromium's database
set -euo pipefail

out=$(realpath -m "$1")
pki=$(realpath "$(dirname "$0")/../../testdata/pki")
rm -rf "$out"
mkdir -p "$out/work"
work=$out/work

# A PKCS #12 file of a certificate of the test PKI with its key, named after the certificate.
p12() {
  local name=$1 key=$2
  openssl pkcs12 -export -in "$pki/$name.pem" -inkey "$pki/$key.key.pem" -name "$name" \
    -passout pass:fixture -out "$work/$name.p12"
}

# A new database in $1 under the password $2 (none when empty); the remaining arguments are
# identities to import.
database() {
  local dir=$1 password=$2
  shift 2
  mkdir -p "$dir"
  if [[ -n $password ]]; then
    printf '%s\n' "$password" >"$work/password"
    certutil -N -d "sql:$dir" -f "$work/password"
  else
    certutil -N -d "sql:$dir" --empty-password
  fi
  for name in "$@"; do
    p12 "$name" signer
    if [[ -n $password ]]; then
      pk12util -i "$work/$name.p12" -d "sql:$dir" -W fixture -k "$work/password" >/dev/null
    else
      pk12util -i "$work/$name.p12" -d "sql:$dir" -W fixture >/dev/null
    fi
  done
}

home=$out/home
chromium=$home/.pki/nssdb
database "$chromium" "" signer
certutil -A -d "sql:$chromium" -n intermediate -t ",," -i "$pki/intermediate.pem"
certutil -A -d "sql:$chromium" -n root -t "C,," -i "$pki/root.pem"
certutil -A -d "sql:$chromium" -n tsa -t ",," -i "$pki/tsa.pem"
certutil -A -d "sql:$chromium" -n ec-key -t "u,u,u" -i "$pki/ec-key.pem" 2>/dev/null
# A root with a key of its own, so that no chain or key of the test PKI is anywhere near it.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/distrusted-ca.key"
openssl req -x509 -new -key "$work/distrusted-ca.key" -subj "/O=Vellumark Pruebas S.L./CN=Vellumark Distrusted CA" \
  -days 3650 -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -outform DER -out "$out/distrusted-ca.der"
certutil -A -d "sql:$chromium" -n distrusted-ca -t "p,p,p" -i "$out/distrusted-ca.der"

firefox=$home/.mozilla/firefox
database "$firefox/abcd1234.default-release" "" signer document-signing issuer-no-cn
primary="$out/else where/Ana's primary"
database "$primary" "primary-secret" expired
cat >"$firefox/profiles.ini" <<INI
[General]
StartWithLastProfile=1
Version=2

[Profile0]
Name=default-release
IsRelative=1
Path=abcd1234.default-release
Default=1

[Profile1]
Name=missing
IsRelative=1
Path=missing.profile

[Profile2]
Name=primary
IsRelative=0
Path=$primary

[Install4F96D1932A9F858E]
Default=abcd1234.default-release
Locked=1
INI

snap=$home/snap/firefox/common/.mozilla/firefox
database "$snap/snapprof.default" "" non-repudiation
cat >"$snap/profiles.ini" <<INI
[Profile0]
Name=default
IsRelative=1
Path=snapprof.default
INI

# The smart card: SoftHSM with its own token folder.
mkdir -p "$out/softhsm/tokens"
cat >"$out/softhsm/softhsm2.conf" <<CONF
directories.tokendir = $out/softhsm/tokens
objectstore.backend = file
log.level = ERROR
slots.removable = false
CONF
export SOFTHSM2_CONF=$out/softhsm/softhsm2.conf
cp "$pki/other.key.pem" "$out/card-key.pem"
printf 'keyUsage=critical,digitalSignature,nonRepudiation\n' >"$work/card.ext"
# A certificate issued by the test PKI's CA for a key of the test PKI.
issue() {
  local key=$1 subject=$2 serial=$3 der=$4
  openssl req -new -key "$key" -subj "$subject" -out "$work/request.csr"
  openssl x509 -req -in "$work/request.csr" -CA "$pki/intermediate.pem" \
    -CAkey "$pki/intermediate.key.pem" -set_serial "$serial" -days 3650 \
    -extfile "$work/card.ext" -outform DER -out "$der" 2>/dev/null
}
issue "$out/card-key.pem" "/O=Vellumark Pruebas S.L./CN=Vellumark Test Card" 0x0c0a "$out/card.der"
issue "$pki/tsa.key.pem" "/O=Vellumark Pruebas S.L./CN=Vellumark Lost Key" 0x0c0d "$out/lost-key.der"

token=(--module /usr/lib/softhsm/libsofthsm2.so --token-label "Vellumark Test Card" --login --pin 1234)
softhsm2-util --init-token --free --label "Vellumark Test Card" --so-pin 87654321 --pin 1234 \
  >/dev/null
softhsm2-util --import "$out/card-key.pem" --token "Vellumark Test Card" --label card --id 0a0b \
  --pin 1234 >/dev/null
pkcs11-tool "${token[@]}" --write-object "$out/card.der" --type cert --id 0a0b --label card \
  >/dev/null
softhsm2-util --import "$pki/tsa.key.pem" --token "Vellumark Test Card" --label lost --id 0c0d \
  --pin 1234 >/dev/null
pkcs11-tool "${token[@]}" --write-object "$out/lost-key.der" --type cert --id 0c0d --label lost \
  >/dev/null
pkcs11-tool "${token[@]}" --delete-object --type privkey --id 0c0d >/dev/null
modutil -dbdir "sql:$firefox/abcd1234.default-release" -add "SoftHSM" \
  -libfile /usr/lib/softhsm/libsofthsm2.so -force >/dev/null

rm -rf "$work"
