#!/usr/bin/env bash
# Starts OpenLDAP's slapd on 127.0.0.1 with its configuration (a cn=config
# made with slapadd), database, log and pid file in a folder: plain LDAP with
# StartTLS and LDAP over TLS (a self-signed certificate for "localhost" from
# tls_certs.sh). The mdb database under dc=example,dc=test holds COUNT
# inetOrgPerson entries (200 unless given) uid=userNNNNN,ou=people with cn
# "Person NNNNN", sn, givenName, mail, telephoneNumber and uidNumber NNNNN;
# every tenth one has the title "Engineer". Beside them, ou=directory holds
# three organizationalPerson entries whose cn contains "mit": "Anna Smith"
# with "Anna Schmidt" as its "cn;lang-de" after it, "Bernd Smith" with the
# tagged "Bernd Schmitt" before it, and "Carla Mittler". The bind user
# cn=reader,dc=example,dc=test has the password "reader-secret". The
# directory knows the program's own classes (resources/ldap/pellam-schema.ldif);
# its manager cn=admin,dc=example,dc=test (password "admin-secret")
# may write every entry. The server's statistics log (connections, operations with their filters,
# ABANDON, UNBIND) goes to DIR/slapd.log.
#
# With the kind "ad" the server also stands for a Windows directory: a
# schema of its own adds the object class "user", and ou=users holds three
# entries of that class ("Dana Windows", "Emil Windows", "Fran Windows").
#
#   tests/peers/slapd.sh start DIR [COUNT [ad]]  starts the server and prints PORT=, TLS_PORT=,
#                                                BASE=, BIND_DN=, BIND_PW=, ADMIN_DN=, ADMIN_PW=
#                                                and CA_FILE=
#   tests/peers/slapd.sh stop DIR            stops the server of DIR
set -euo pipefail
# Servers may sit in sbin, which a user's PATH leaves out.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

cmd=${1:?usage: slapd.sh start|stop DIR [COUNT [ad]]}
dir=${2:?usage: slapd.sh start|stop DIR [COUNT [ad]]}
pidfile="$dir/slapd.pid"

. "$(dirname "$0")/peer_lib.sh"
. "$(dirname "$0")/tls_certs.sh"

base="dc=example,dc=test"
bind_dn="cn=reader,$base"
bind_pw="reader-secret"
admin_dn="cn=admin,$base"
admin_pw="admin-secret"
schema=/etc/ldap/schema
# The program's own classes of its exported contacts and groups.
own_schema="$(cd "$(dirname "$0")/../.." && pwd)/resources/ldap/pellam-schema.ldif"
modules=/usr/lib/ldap

case "$cmd" in
  start)
    count=${3:-200}
    case "$count" in ''|*[!0-9]*) echo "COUNT must be a number" >&2; exit 2 ;; esac
    kind=${4:-}
    case "$kind" in ''|ad) ;; *) echo "the kind must be ad" >&2; exit 2 ;; esac
    for p in slapd slapadd slappasswd; do
      command -v $p >/dev/null || { echo "$p is not installed (scripts/install-deps.sh --test: slapd)" >&2; exit 1; }
    done
    make_tls_certs "$dir"
    rm -rf "$dir/slapd.d" "$dir/db"
    mkdir -p "$dir/slapd.d" "$dir/db"
    take_port port
    take_port tls_port
    cat > "$dir/config.ldif" <<LDIF
dn: cn=config
objectClass: olcGlobal
cn: config
olcPidFile: $pidfile
olcLogLevel: stats
olcTLSCertificateFile: $dir/rsa.crt
olcTLSCertificateKeyFile: $dir/rsa.key
olcSizeLimit: unlimited

dn: cn=module{0},cn=config
objectClass: olcModuleList
cn: module{0}
olcModulePath: $modules
olcModuleLoad: back_mdb

dn: cn=schema,cn=config
objectClass: olcSchemaConfig
cn: schema

include: file://$schema/core.ldif

include: file://$schema/cosine.ldif

include: file://$schema/nis.ldif

include: file://$schema/inetorgperson.ldif

include: file://$own_schema
$(if [ "$kind" = ad ]; then cat <<'SCHEMA'

dn: cn=windows,cn=schema,cn=config
objectClass: olcSchemaConfig
cn: windows
olcObjectClasses: ( 1.3.6.1.4.1.4203.666.11.77.1 NAME 'user' DESC 'An account of a Windows directory'
  SUP organizationalPerson STRUCTURAL MAY ( mail $ displayName $ uid ) )
SCHEMA
fi)

dn: olcDatabase={-1}frontend,cn=config
objectClass: olcDatabaseConfig
objectClass: olcFrontendConfig
olcDatabase: {-1}frontend
olcSizeLimit: unlimited

dn: olcDatabase={0}config,cn=config
objectClass: olcDatabaseConfig
olcDatabase: {0}config
olcAccess: {0}to * by * none

dn: olcDatabase={1}mdb,cn=config
objectClass: olcDatabaseConfig
objectClass: olcMdbConfig
olcDatabase: {1}mdb
olcSuffix: $base
olcRootDN: $admin_dn
olcRootPW: $(slappasswd -s "$admin_pw")
olcDbDirectory: $dir/db
olcDbMaxSize: 268435456
olcSizeLimit: unlimited
olcDbIndex: objectClass eq
olcDbIndex: cn,mail,sn eq,sub
olcAccess: {0}to attrs=userPassword by anonymous auth by * none
olcAccess: {1}to * by * read
LDIF
    slapadd -n0 -F "$dir/slapd.d" -l "$dir/config.ldif" >"$dir/slapadd.log" 2>&1 ||
      { cat "$dir/slapadd.log" >&2; exit 1; }
    hash=$(slappasswd -s "$bind_pw")
    python3 - "$count" "$base" "$hash" "$kind" > "$dir/data.ldif" <<'PY'
import sys
count, base, hash_, kind = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
out = [f"dn: {base}\nobjectClass: dcObject\nobjectClass: organization\ndc: example\no: Example\n",
       f"dn: ou=people,{base}\nobjectClass: organizationalUnit\nou: people\n",
       f"dn: cn=reader,{base}\nobjectClass: person\ncn: reader\nsn: Reader\nuserPassword: {hash_}\n",
       f"dn: ou=directory,{base}\nobjectClass: organizationalUnit\nou: directory\n"]
# Names whose plain and language-tagged values differ, in both orders.
for rdn, names, mail in (("anna", ("cn: Anna Smith", "cn;lang-de: Anna Schmidt"), "anna"),
                         ("bernd", ("cn;lang-de: Bernd Schmitt", "cn: Bernd Smith"), "bernd"),
                         ("carla", ("cn: Carla Mittler",), "carla")):
    out.append(f"dn: uid={rdn},ou=directory,{base}\nobjectClass: organizationalPerson\nobjectClass: extensibleObject\n"
               f"uid: {rdn}\n" + "\n".join(names) + f"\nsn: {rdn}\nmail: {mail}@directory.test\n")
for i in range(count):
    n = f"{i:05d}"
    e = (f"dn: uid=user{n},ou=people,{base}\nobjectClass: inetOrgPerson\nobjectClass: posixAccount\n"
         f"uid: user{n}\ncn: Person {n}\nsn: Surname{n}\ngivenName: Given{n}\n"
         f"mail: user{n}@example.test\ntelephoneNumber: +1 555 {n}\n"
         f"uidNumber: {i}\ngidNumber: 100\nhomeDirectory: /home/user{n}\n")
    if i % 10 == 0:
        e += "title: Engineer\n"
    out.append(e)
if kind == "ad":
    out.append(f"dn: ou=users,{base}\nobjectClass: organizationalUnit\nou: users\n")
    for first in ("Dana", "Emil", "Fran"):
        out.append(f"dn: cn={first} Windows,ou=users,{base}\nobjectClass: user\ncn: {first} Windows\n"
                   f"sn: Windows\ndisplayName: {first} Windows\nmail: {first.lower()}@windows.test\n")
print("\n".join(out))
PY
    slapadd -q -n1 -F "$dir/slapd.d" -l "$dir/data.ldif" >>"$dir/slapadd.log" 2>&1 ||
      { cat "$dir/slapadd.log" >&2; exit 1; }
    # In the foreground, its statistics log on standard error: the script's caller
    # stops it by its pid file.
    slapd -h "ldap://127.0.0.1:$port/ ldaps://127.0.0.1:$tls_port/" -F "$dir/slapd.d" -d stats \
      </dev/null >"$dir/slapd.log" 2>&1 &
    echo $! > "$pidfile.start"
    if wait_port "$port" $! && wait_port "$tls_port" $!; then
      echo "PORT=$port"
      echo "TLS_PORT=$tls_port"
      echo "BASE=$base"
      echo "BIND_DN=$bind_dn"
      echo "BIND_PW=$bind_pw"
      echo "ADMIN_DN=$admin_dn"
      echo "ADMIN_PW=$admin_pw"
      echo "CA_FILE=$dir/rsa.crt"
      exit 0
    fi
    echo "slapd did not start; see $dir/slapd.log" >&2
    cat "$dir/slapd.log" >&2
    exit 1
    ;;
  stop)
    stop_pid_file "$pidfile.start"
    stop_pid_file "$pidfile"
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
