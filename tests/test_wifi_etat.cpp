// Sessions des collaborateurs, instantané partagé et mutations du serveur local.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "wifi/fichier_etat.hpp"
#include "wifi/file_mutations.hpp"
#include "wifi/routes.hpp"
#include "wifi/sessions.hpp"
#include "wifi/vue.hpp"
#include "wifi/outils.hpp"
#include "connexion_essai.hpp"

using namespace kaldra::wifi;

namespace {

// Fixed instant, in milliseconds, handed to the routes as their clock, so expiry and lockout are
// checked by adding offsets instead of waiting. The dates in SNAPSHOT are chosen around it:
// 1700000900000 is T + 900000, an invitation with 15 minutes left, while 1000 lies far in the
// past.
constexpr std::int64_t T = 1700000000000;

// Published state used as the starting point. The tests below reach into it by position
// (comptes[4] is "neuf", comptes[2] is "lea", invitations[3] is the expired code, invitations[6]
// is 777777), so insert new entries at the end. The gaps are deliberate: c6 has no role, c2 has no
// password, c4 is inactive, "bizarre" is an object where a list is expected, and r1 starts at
// version 3 for the conflict checks.
const char* const SNAPSHOT = R"({
  "app_nom":"KALDRA Lumessa Pro","app_version":"1.0.1","identifiant_paquet":"com.kaldra.essai",
  "structure":{"nomOrganisme":"Salon Awa"},
  "comptes":[
    {"id":"c1","identifiant":"Awa","nom_complet":"Awa B","role":"operateur","actif":true,
     "sel_hex":"s1","pin_hash_hex":"p1","mot_de_passe_hash_hex":"m1","premier_acces":false},
    {"id":"c2","identifiant":"chef","nom_complet":"Chef","role":"gestionnaire","actif":true,"sel_hex":"s2","pin_hash_hex":"p2"},
    {"id":"c3","identifiant":"lea","role":"lecteur","actif":true,"pin_hash_hex":"p3"},
    {"id":"c4","identifiant":"off","role":"operateur","actif":false,"pin_hash_hex":"p4"},
    {"id":"c5","identifiant":"neuf","role":"operateur","actif":true,"sel_hex":"s5","pin_hash_hex":"p5",
     "mot_de_passe_hash_hex":"m5","premier_acces":true},
    {"id":"c6","identifiant":"sansrole","actif":true,"pin_hash_hex":"p6"}],
  "invitations":[
    {"code":"111111","statut":"active","collaborateur_id":"c1","expire_le_ms":1700000900000},
    {"code":"222222","statut":"consommee","collaborateur_id":"c1"},
    {"code":"333333","statut":"annulee","collaborateur_id":"c1"},
    {"code":"444444","statut":"active","collaborateur_id":"c1","expire_le_ms":1000},
    {"code":"555555","statut":"active","collaborateur_id":"zz","identifiant":"personne"},
    {"code":"666666","statut":"active","identifiant":"OFF"},
    {"code":"777777","statut":"active","identifiant":"neuf","expire_le_ms":0}],
  "tables":{"clients":[{"id":"r1","nom":"A","version_enregistrement":3,"cree_le":"2024-01-01T00:00:00.000Z","extra":1}],
            "bizarre":{"pas":"une liste"},"stock":[],"t":[],"neuve":[]},
  "tombstones":[{"table":"clients","id":"r9","deleted_at":"x"}]
})";

// Parses strictly: a body that is not JSON throws and fails the test at once, rather than giving
// an empty value that a later comparison might accept.
json corps_de(const Reponse& r) { return json::parse(r.corps()); }

// Ce que fait le serveur après chaque route, hors du verrou : le fichier d'état s'il a changé.
void ecrire_si_change(EtatServeur& etat, std::int64_t quand) {
  // prendre_ecriture yields nothing when there is nothing to write, so calling this after a route
  // that changed nothing costs no disk access. The write's result is not checked here; tests that
  // care about the disk look at the file itself.
  if (auto ecriture = prendre_ecriture(etat, quand)) ecrire_sur_disque(*ecriture);
}

// Connexion comme la page : sel et défi lus d'abord (même adresse, même instant), puis les
// empreintes prouvées par HMAC sur le défi ; sans défi (compte inconnu, révoqué), le corps part sans.
Reponse connexion_page(EtatServeur& etat, const json& corps, std::int64_t quand, const std::string& adresse = "") {
  // The challenge is bound to the identifier and address that asked for it, and it ages. Salt and
  // login must therefore use the same `adresse` and `quand`, or a correct PIN would be refused as
  // an outdated request.
  const auto sel = route_salt(etat, "identifiant=" + kaldra::essais::encoder_url(kaldra::essais::identifiant_de(corps)), adresse, quand);
  // Unknown and revoked accounts get 404 or 403 instead of a salt. The challenge is then left
  // empty and the login still goes out, which lets RefusDeConnexion see the refusal that
  // route_login itself gives.
  const auto defi = sel.statut == 200 ? json::parse(sel.corps()).value("defi_hex", std::string()) : std::string();
  return route_login(etat, kaldra::essais::corps_prouve(corps, defi), quand, adresse);
}

// Calls the routes as plain functions on one in-memory EtatServeur, with no socket and no thread.
// A test logs in with connecter, sends changes with muter, then inspects `etat` directly to see
// effects that the responses do not show.
class EtatWifi : public ::testing::Test {
 protected:
  // Publishes SNAPSHOT the way the owner would, in two steps: prepare, then apply. The three
  // environment variables are cleared so that a state file left in the developer's own folders
  // does not take part; FichierEtatWifi sets LOCALAPPDATA again to get a real one.
  void SetUp() override {
    auto p = preparer_snapshot(json::parse(SNAPSHOT));
    appliquer_snapshot(etat, p);
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
  }

  // Returns the session token, or an empty string if the login failed. The failure is recorded
  // without stopping the test, so later errors about a missing token usually start here. The empty
  // default password suits accounts published without a password hash, such as "chef" and "lea".
  std::string connecter(const std::string& identifiant, const std::string& pin, const std::string& mdp = "",
                        std::int64_t quand = T) {
    const auto r =
        connexion_page(etat, {{"identifiant", identifiant}, {"pin_hash_hex", pin}, {"mot_de_passe_hash_hex", mdp}}, quand);
    EXPECT_EQ(r.statut, 200) << r.corps();
    ecrire_si_change(etat, quand);
    return corps_de(r).value("token", "");
  }

  // Runs one second after the default login time, so the session is still well within its idle
  // limit. No durability callback is passed: the state file is written after the route has
  // answered, unlike in MutationRefuseeQuandLeFichierDEtatNePeutEtreEcrit.
  Reponse muter(const std::string& jeton, const json& corps, std::int64_t quand = T + 1000) {
    auto r = route_mutate(etat, jeton, corps, quand);
    ecrire_si_change(etat, quand);
    return r;
  }

  // Gives back a null value for a table that does not exist, which keeps it distinct from a
  // published but empty list.
  json table(const std::string& nom) {
    const auto it = etat.tables.find(nom);
    return it == etat.tables.end() ? json() : it->second.en_json();
  }

  // Shared by the helpers and the test body. Tests also edit it by hand to reach situations no
  // route would create, such as an account that vanishes without a new snapshot.
  EtatServeur etat;
};

TEST_F(EtatWifi, RechercheDuSel) {
  struct Cas {
    const char* requete;
    int statut;
    const char* erreur;
  };
  // The first row decodes to " awa " and still finds "Awa": URL escapes are decoded, surrounding
  // spaces dropped and case ignored. An empty query gets the same 404 as an unknown name, whereas
  // a deactivated account has its own 403.
  const Cas cas[] = {
      {"identifiant=%20awa+", 200, ""},
      {"identifiant=AWA", 200, ""},
      {"identifiant=inconnu", 404, "Identifiant collaborateur introuvable sur l'appareil maître."},
      {"", 404, "Identifiant collaborateur introuvable sur l'appareil maître."},
      {"identifiant=off", 403, "Ce compte a été révoqué par le Propriétaire."},
  };
  for (const auto& c : cas) {
    const auto r = route_salt(etat, c.requete);
    EXPECT_EQ(r.statut, c.statut) << c.requete;
    const auto j = corps_de(r);
    if (c.statut == 200) {
      // Avec le sel, un défi neuf de 32 octets à chaque lecture.
      EXPECT_EQ(j.value("defi_hex", std::string()).size(), 64u);
      // The challenge differs on every read, so it is taken out of a copy before the exact
      // comparison. What remains proves that the answer holds these four members and no secret
      // hash.
      auto sans_defi = j;
      sans_defi.erase("defi_hex");
      EXPECT_EQ(sans_defi, json({{"ok", true}, {"sel_hex", "s1"}, {"a_mot_de_passe", true}, {"premier_acces", false}}));
    } else {
      EXPECT_EQ(j, json({{"ok", false}, {"erreur", c.erreur}})) << c.requete;
    }
  }
  // "chef" was published without mot_de_passe_hash_hex; the flag follows from that absence and
  // tells the page whether to ask for a password.
  EXPECT_EQ(corps_de(route_salt(etat, "identifiant=chef"))["a_mot_de_passe"], false);
}

TEST_F(EtatWifi, RejoindreAvecUnCode) {
  struct Cas {
    const char* code;
    int statut;
    const char* erreur;
  };
  // Each row stops at a different check. 444444 expired at 1000, long before T. 555555 is active
  // but names account "zz", which does not exist. 666666 has no account id and is matched through
  // "OFF", which finds the inactive account "off" despite the case.
  const Cas cas[] = {
      {"000000", 404, "Code d'invitation introuvable sur l'appareil maître."},
      {"222222", 400, "Cette invitation a déjà été utilisée."},
      {"333333", 400, "Cette invitation a été annulée."},
      {"444444", 400, "Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire."},
      {"555555", 404, "Compte collaborateur associé introuvable."},
      {"666666", 403, "Ce compte collaborateur a été révoqué."},
  };
  for (const auto& c : cas) {
    std::string adresse = "10.0.0.";
    adresse += c.code[0];
    const auto r = route_rejoindre(etat, {{"code", c.code}}, adresse, T);
    EXPECT_EQ(r.statut, c.statut) << c.code;
    EXPECT_EQ(corps_de(r), json({{"ok", false}, {"erreur", c.erreur}})) << c.code;
  }
  // The route does more than refuse: it records the expiry in the invitation and raises the flag
  // that makes the next pull hand the updated list to the owner.
  EXPECT_EQ(etat.invitations[3]["statut"], "expiree");
  EXPECT_TRUE(etat.invitations_modifies);

  // Succès, puis de nouveau (une invitation réservée peut resservir), code rogné.
  for (int fois = 0; fois < 2; ++fois) {
    const auto r = route_rejoindre(etat, {{"code", " 111111 "}, {"device_label", "x"}}, "10.0.0.9", T);
    ASSERT_EQ(r.statut, 200);
    EXPECT_EQ(corps_de(r), json({{"ok", true},
                                 {"identifiant", "Awa"},
                                 {"nom_complet", "Awa B"},
                                 {"role", "operateur"},
                                 {"premier_acces", false},
                                 {"a_mot_de_passe", true},
                                 {"sel_hex", "s1"}}));
    // Joining reserves the invitation without using it up. It becomes "consommee" at the first
    // login that carries the code, as PremierAccesEtSession shows, so someone who reloads the page
    // in between is not locked out.
    EXPECT_EQ(etat.invitations[0]["statut"], "reservee");
  }
  // Sans date d'expiration (0) : n'expire jamais ; l'identifiant de l'invitation suffit.
  EXPECT_EQ(route_rejoindre(etat, {{"code", "777777"}}, "10.0.0.9", T * 2).statut, 200);
  // A code only reveals which account to use and its salt. Entry still takes a login with PIN and
  // password.
  EXPECT_TRUE(etat.sessions.empty());
}

TEST_F(EtatWifi, RefusDeConnexion) {
  struct Cas {
    json corps;
    int statut;
    const char* erreur;
  };
  // The rows also fix the order of checks. "off" sends its right PIN and gets 403, so revocation
  // comes before the PIN; "awa" with a wrong PIN and a right password hears about the PIN first.
  // The last row has correct old secrets but no new password hash, so first access is refused.
  // "awa" fails four times here, below the five failures that bring 429; keep that in mind when
  // adding rows.
  const std::vector<Cas> cas = {
      {json::object(), 401, "Identifiant introuvable sur l'appareil maître."},
      {{{"identifiant", "personne"}, {"pin_hash_hex", "p1"}}, 401, "Identifiant introuvable sur l'appareil maître."},
      {{{"identifiant", "off"}, {"pin_hash_hex", "p4"}},
       403,
       "Ce compte collaborateur a été révoqué par le Propriétaire."},
      {{{"identifiant", "awa"}, {"pin_hash_hex", "p2"}, {"mot_de_passe_hash_hex", "m1"}}, 401, "Code PIN incorrect."},
      {{{"identifiant", "chef"}, {"pin_hash_hex", ""}}, 401, "Code PIN incorrect."},
      {{{"identifiant", "awa"}, {"pin_hash_hex", 1}, {"mot_de_passe_hash_hex", "m1"}}, 401, "Code PIN incorrect."},
      {{{"identifiant", "awa"}, {"pin_hash_hex", "p1"}, {"mot_de_passe_hash_hex", "m2"}},
       401,
       "Mot de passe incorrect."},
      {{{"identifiant", "awa"}, {"pin_hash_hex", "p1"}}, 401, "Mot de passe incorrect."},
      {{{"identifiant", "neuf"},
        {"pin_hash_hex", "p5"},
        {"mot_de_passe_hash_hex", "m5"},
        {"nouveau_sel_hex", "a"},
        {"nouveau_pin_hash_hex", "b"}},
       400,
       "Premier accès : vous devez définir votre nouveau mot de passe personnel (6+ caractères) et votre nouveau PIN à "
       "6 chiffres."},
  };
  // Kept for comparison after the loop. The incomplete first access already carries a new salt and
  // a new PIN hash, and neither may be stored: changing the salt without the matching hashes would
  // lock the account out.
  const auto comptes_avant = etat.comptes;
  for (const auto& c : cas) {
    const auto r = connexion_page(etat, c.corps, T);
    EXPECT_EQ(r.statut, c.statut) << c.corps;
    EXPECT_EQ(corps_de(r), json({{"ok", false}, {"erreur", c.erreur}})) << c.corps;
  }
  EXPECT_EQ(etat.comptes, comptes_avant);
  EXPECT_FALSE(etat.comptes_modifies);
  EXPECT_TRUE(etat.sessions.empty());
}

TEST_F(EtatWifi, DefiDeConnexionAUsageUnique) {
  using kaldra::essais::corps_prouve;
  // Reads a challenge the way the page does, without logging in. The address and time are
  // parameters because both are part of what the later cases get wrong on purpose.
  const auto defi = [&](const std::string& identifiant, const std::string& adresse, std::int64_t quand = T) {
    return corps_de(route_salt(etat, "identifiant=" + identifiant, adresse, quand)).value("defi_hex", std::string());
  };
  const json chef = {{"identifiant", "chef"}, {"pin_hash_hex", "p2"}};
  const auto message = [](const Reponse& r) { return corps_de(r).value("erreur", std::string()); };
  const std::string perime = "Demande de connexion périmée ou déjà utilisée : recommencez la connexion.";

  // La preuve d'un défi ouvre la session ; la même demande rejouée (défi consommé) est refusée.
  const auto d1 = defi("chef", "10.0.0.5");
  // Two reads for the same person and address give different challenges, and the second does not
  // cancel the first: d1 still opens the session below. Two tabs open at once therefore do not
  // disturb each other.
  EXPECT_NE(d1, defi("chef", "10.0.0.5"));
  const auto demande = corps_prouve(chef, d1);
  EXPECT_FALSE(demande.contains("pin_hash_hex"));
  // The proof is the HMAC-SHA256 of the challenge under the stored PIN hash "p2". The server holds
  // both values and can recompute it, so the hash itself never has to travel.
  EXPECT_EQ(demande["pin_preuve_hex"], hmac_sha256_hex("p2", d1));
  ASSERT_EQ(route_login(etat, demande, T + 1, "10.0.0.5").statut, 200);
  // Exactly the body that worked one millisecond earlier. The first login consumed d1, so the
  // refusal depends neither on age nor on a wrong proof, and no second session appears.
  const auto rejouee = route_login(etat, demande, T + 2, "10.0.0.5");
  EXPECT_EQ(rejouee.statut, 401);
  EXPECT_EQ(message(rejouee), perime);
  EXPECT_EQ(etat.sessions.size(), 1u);

  // L'empreinte captée envoyée en clair ne sert plus de mot de passe, avec ou sans défi.
  const auto clair = route_login(etat, {{"identifiant", "chef"}, {"pin_hash_hex", "p2"}}, T + 3, "10.0.0.5");
  // 400 rather than 401: nothing was judged about the PIN. The message tells the user to reload
  // the page, because a page that still sends raw hashes cannot succeed however often it retries.
  EXPECT_EQ(clair.statut, 400);
  EXPECT_EQ(message(clair), "Connexion refusée : cette page est d'une ancienne version. Rechargez la page puis reconnectez-vous.");
  // A fresh, valid challenge alongside the raw hash does not help either; the proof is required,
  // not just the challenge.
  EXPECT_EQ(route_login(etat, {{"identifiant", "chef"}, {"pin_hash_hex", "p2"}, {"defi_hex", defi("chef", "10.0.0.5")}}, T + 3, "10.0.0.5").statut, 400);

  // Lié à l'identifiant et à l'adresse, borné dans le temps ; un défi essayé ailleurs est perdu.
  const struct {
    const char* nom;
    std::string defi;
    std::string identifiant;
    std::string adresse;
    std::int64_t quand;
  } refus[] = {
      {"autre adresse", defi("chef", "10.0.0.5"), "chef", "10.0.0.6", T + 4},
      {"autre compte", defi("lea", "10.0.0.5"), "chef", "10.0.0.5", T + 4},
      {"périmé", defi("chef", "10.0.0.5"), "chef", "10.0.0.5", T + 60'001},
      {"inventé", std::string(64, 'a'), "chef", "10.0.0.5", T + 4},
      {"absent", "", "chef", "10.0.0.5", T + 4},
  };
  // The correct PIN hash is used in every row, so the challenge alone causes the refusal. The
  // "périmé" row arrives 60,001 ms after a challenge issued at T, one millisecond past a minute.
  // All five give the same message, which does not say which condition failed.
  for (const auto& c : refus) {
    const auto r = route_login(etat, corps_prouve({{"identifiant", c.identifiant}, {"pin_hash_hex", "p2"}}, c.defi), c.quand, c.adresse);
    EXPECT_EQ(r.statut, 401) << c.nom;
    EXPECT_EQ(message(r), perime) << c.nom;
    // A challenge is spent by the attempt, not by success. After a try from the wrong address it
    // is gone, so it cannot then be tried again from the right one.
    EXPECT_FALSE(etat.defis.contains(c.defi)) << c.nom;
  }
  EXPECT_EQ(etat.sessions.size(), 1u);

  // Mauvais PIN avec un bon défi : refus ordinaire (compté) ; mot de passe prouvé lui aussi.
  EXPECT_EQ(message(route_login(etat, corps_prouve({{"identifiant", "chef"}, {"pin_hash_hex", "p9"}}, defi("chef", "10.0.0.7")), T + 5, "10.0.0.7")),
            "Code PIN incorrect.");
  // The PIN is right and the password hash is not, so the second proof is checked separately. The
  // next login from the same address, with both proofs right and a new challenge, succeeds: one
  // failure does not block.
  EXPECT_EQ(message(route_login(etat, corps_prouve({{"identifiant", "awa"}, {"pin_hash_hex", "p1"}, {"mot_de_passe_hash_hex", "m9"}}, defi("awa", "10.0.0.7")), T + 6, "10.0.0.7")),
            "Mot de passe incorrect.");
  EXPECT_EQ(route_login(etat, corps_prouve({{"identifiant", "awa"}, {"pin_hash_hex", "p1"}, {"mot_de_passe_hash_hex", "m1"}}, defi("awa", "10.0.0.7")), T + 7, "10.0.0.7").statut,
            200);

  // Défis ouverts bornés : quelques-uns par (identifiant, adresse), le plus ancien part d'abord.
  std::vector<std::string> ouverts;
  // Six challenges issued at T + 10 to T + 15 for one identifier and address. Four stay open, so
  // the two oldest were dropped to make room. The bound keeps repeated salt reads from growing
  // memory.
  for (int i = 0; i < 6; ++i) ouverts.push_back(defi("lea", "10.0.0.8", T + 10 + i));
  std::size_t restants = 0;
  for (const auto& d : ouverts) restants += etat.defis.contains(d) ? 1 : 0;
  EXPECT_EQ(restants, 4u);
  EXPECT_FALSE(etat.defis.contains(ouverts[0]));
  EXPECT_TRUE(etat.defis.contains(ouverts[5]));
}

TEST_F(EtatWifi, PremierAccesEtSession) {
  // Combines the awkward inputs of a first access: an identifier with spaces and capitals, a
  // padded invitation code, and a label of 85 ASCII letters followed by an accented one. The three
  // nouveau_ members must all be present for the login to go through.
  const json corps = {{"identifiant", "  NEUF "},      {"pin_hash_hex", "p5"},
                      {"mot_de_passe_hash_hex", "m5"}, {"code_invite", " 777777 "},
                      {"nouveau_sel_hex", "ns"},       {"nouveau_pin_hash_hex", "np"},
                      {"nouveau_mdp_hash_hex", "nm"},  {"device_label", std::string(85, 'e') + "é"}};
  const auto r = connexion_page(etat, corps, T);
  ASSERT_EQ(r.statut, 200) << r.corps();
  const auto j = corps_de(r);
  // The account sent back holds no salt and no hash, and premier_acces is already false, so the
  // page does not ask for new secrets again. nom_complet is missing because "neuf" was published
  // without one.
  EXPECT_EQ(
      j["compte"],
      json({{"id", "c5"}, {"identifiant", "neuf"}, {"role", "operateur"}, {"actif", true}, {"premier_acces", false}}));
  EXPECT_EQ(j["structure"]["nomOrganisme"], "Salon Awa");
  EXPECT_EQ(j["revision"], etat.revision);
  // Salt, PIN hash and password hash are replaced together, since the hashes depend on the salt.
  // comptes_modifies then protects them from an older snapshot until the owner has pulled them;
  // InstantaneAvecDrapeauxEtFileEnAttente checks that part.
  const auto& compte = etat.comptes[4];
  EXPECT_EQ(compte["sel_hex"], "ns");
  EXPECT_EQ(compte["pin_hash_hex"], "np");
  EXPECT_EQ(compte["mot_de_passe_hash_hex"], "nm");
  EXPECT_TRUE(etat.comptes_modifies);
  // The login consumes the invitation named by code_invite. The code was sent with spaces around
  // it, so it is trimmed here as it is in the join route.
  EXPECT_EQ(etat.invitations[6]["statut"], "consommee");
  EXPECT_TRUE(etat.invitations_modifies);

  ASSERT_EQ(etat.sessions.size(), 1u);
  // In memory the session keeps the real token, since the owner's list and revocation use it; the
  // state file stores just its SHA-256. The label is cut to 80 characters, and the lifetime is
  // fixed at login: 86400000 ms is 24 hours.
  const auto& s = etat.sessions[0].fiche;
  EXPECT_EQ(s["token"], j["token"]);
  EXPECT_EQ(j["token"].get<std::string>().size(), 64u);
  EXPECT_EQ(s["device_label"], std::string(80, 'e'));
  EXPECT_EQ(s["expire_le_ms"], T + 86400000);
  EXPECT_EQ(s["compte_id"], "c5");
  EXPECT_EQ(s["revoquee"], false);
  // Les anciens secrets ne servent plus.
  EXPECT_EQ(
      connexion_page(etat, {{"identifiant", "neuf"}, {"pin_hash_hex", "p5"}, {"mot_de_passe_hash_hex", "m5"}}, T).statut,
      401);

  // Libellé absent ou non textuel ; rôle absent → "operateur" ; code sans invitation accepté.
  const auto r2 = connexion_page(
      etat, {{"identifiant", "sansrole"}, {"pin_hash_hex", "p6"}, {"device_label", 3}, {"code_invite", "999999"}}, T);
  ASSERT_EQ(r2.statut, 200);
  // The number 3 is not usable as a label, so a default text is stored instead of refusing the
  // login.
  EXPECT_EQ(etat.sessions[1].fiche["device_label"], "Appareil collaborateur");
  // The session shows "operateur" for an account without a role, but this grants nothing:
  // mutations look at the account and treat a missing role as read-only, as RolesDesMutations
  // verifies.
  EXPECT_EQ(etat.sessions[1].fiche["role"], "operateur");
}

TEST_F(EtatWifi, ValidationDeSession) {
  const auto jeton = connecter("awa", "p1", "m1");
  struct Cas {
    std::string jeton;
    std::int64_t quand;
    const char* erreur; // vide : accepté
  };
  // Dans l'ordre : chaque accepté renouvelle l'activité.
  const std::vector<Cas> cas = {
      {"", T, "Jeton de session manquant."},
      {std::string(64, 'a'), T, "Session inconnue ou expirée."},
      {jeton, T + 300000, ""},
      {jeton, T + 600000, ""},
      {jeton, T + 900001, "Session expirée après 5 minutes d'inactivité."},
      {jeton, T + 900002, "Session révoquée par le Propriétaire."},
  };
  // The idle limit counts from the last accepted request and includes its bound: T + 300000 is
  // exactly five minutes after login and passes, and so does T + 600000. T + 900001 is 300001 ms
  // after that and fails. The failure closes the session, so one millisecond later the message
  // speaks of revocation, not of idleness.
  for (const auto& c : cas) {
    const auto r = route_snapshot(etat, c.jeton, c.quand);
    if (*c.erreur == '\0') {
      EXPECT_EQ(r.statut, 200) << c.quand - T;
    } else {
      EXPECT_EQ(r.statut, 401) << c.erreur;
      EXPECT_EQ(corps_de(r), json({{"ok", false}, {"erreur", c.erreur}}));
    }
  }
  // 24 heures, même avec un usage continu.
  const auto j2 = connecter("chef", "p2");
  // Steps of 290 seconds stay under the five-minute idle limit. The last one falls at T +
  // 86130000, so the request at T + 86400001 comes 270001 ms later: still active, and refused for
  // the 24-hour limit alone. Activity does not extend that limit.
  for (std::int64_t t = T; t <= T + 86400000; t += 290000) ASSERT_EQ(route_snapshot(etat, j2, t).statut, 200);
  EXPECT_EQ(corps_de(route_snapshot(etat, j2, T + 86400000 + 1))["erreur"],
            "Session expirée (durée maximale de 24 heures atteinte).");

  // Compte disparu, puis désactivé, sans nouvel instantané.
  const auto j3 = connecter("lea", "p3");
  // The accounts are edited directly because applying a snapshot would revoke the sessions by
  // itself and hide the check made on each request. Position 2 is "lea"; the copy brings her back
  // before the second case.
  auto comptes = etat.comptes;
  etat.comptes.erase(2);
  EXPECT_EQ(corps_de(route_snapshot(etat, j3, T))["erreur"], "Compte collaborateur introuvable.");
  etat.comptes = comptes;
  etat.comptes[2]["actif"] = false;
  EXPECT_EQ(corps_de(route_snapshot(etat, j3, T))["erreur"], "Ce compte a été révoqué par le Propriétaire.");
  // The session itself is now closed, so reactivating the account later does not bring the old
  // token back to life.
  EXPECT_EQ(etat.sessions.back().fiche["revoquee"], true);
}

TEST_F(EtatWifi, DeconnexionEtRevocation) {
  const auto j1 = connecter("awa", "p1", "m1");
  const auto j2 = connecter("chef", "p2");
  // Logout answers the same to a live token, one already closed, an unknown one and an empty one.
  // The page can repeat it without handling errors, and the answer does not tell whether a token
  // exists.
  for (const std::string& jeton : {j1, j1, std::string("inconnu"), std::string()}) {
    EXPECT_EQ(corps_de(route_logout(etat, jeton)), json({{"ok", true}}));
  }
  EXPECT_EQ(corps_de(route_snapshot(etat, j1, T))["erreur"], "Session révoquée par le Propriétaire.");
  ASSERT_EQ(sessions_actives(etat, T).size(), 1u);
  revoquer_session(etat, "");
  // Revocation needs the whole token: neither an empty string nor the first 63 of its 64
  // characters closes anything. A prefix match could close someone else's session.
  revoquer_session(etat, j2.substr(0, 63));
  EXPECT_EQ(sessions_actives(etat, T).size(), 1u);
  revoquer_session(etat, j2);
  EXPECT_TRUE(sessions_actives(etat, T).empty());
}

TEST_F(EtatWifi, RevocationParUnNouvelInstantane) {
  const auto j1 = connecter("awa", "p1", "m1");
  const auto j2 = connecter("chef", "p2");
  json snap = json::parse(SNAPSHOT);
  snap["comptes"][0]["actif"] = false; // awa désactivée
  snap["comptes"].erase(1);            // chef supprimé
  auto p = preparer_snapshot(snap);
  appliquer_snapshot(etat, p);
  // Applying the snapshot closes the sessions of accounts that are now inactive or gone. Both
  // tokens hear that the session was revoked, not that the account is missing, which shows the
  // work was done at publication and not at the next request.
  EXPECT_EQ(corps_de(route_snapshot(etat, j1, T))["erreur"], "Session révoquée par le Propriétaire.");
  EXPECT_EQ(corps_de(route_snapshot(etat, j2, T))["erreur"], "Session révoquée par le Propriétaire.");
}

TEST_F(EtatWifi, RoleChangeParUnNouvelInstantane) {
  const auto jeton = connecter("awa", "p1", "m1");
  // Each call takes its own op_uuid, so the second deletion cannot be mistaken for a replay of the
  // first. The record and the token stay the same; the role is the one thing that changes.
  const auto supprimer = [&](const std::string& op) {
    return muter(jeton, {{"type", "delete"}, {"table", "clients"}, {"op_uuid", op}, {"id", "r1"}}).statut;
  };
  EXPECT_EQ(supprimer("d1"), 403);
  json snap = json::parse(SNAPSHOT);
  snap["comptes"][0]["role"] = "gestionnaire";
  // Par la publication partielle (celle de la page après un changement de compte).
  auto p = preparer_partiel(json{{"comptes", snap["comptes"]}});
  EXPECT_TRUE(appliquer_partiel(etat, p));
  const auto sessions = sessions_actives(etat, T + 1000);
  ASSERT_EQ(sessions.size(), 1u);
  // The open session takes the new role at once, with no new login. The owner's list, the
  // collaborator's view and the right to delete all agree from then on.
  EXPECT_EQ(sessions[0]["role"], "gestionnaire");
  EXPECT_EQ(corps_de(route_snapshot(etat, jeton, T + 1000))["compte"]["role"], "gestionnaire");
  EXPECT_EQ(supprimer("d2"), 200);
}

TEST_F(EtatWifi, RefusDeMutation) {
  const auto operateur = connecter("awa", "p1", "m1");
  const auto lecteur = connecter("lea", "p3");
  const auto chef = connecter("chef", "p2");
  const json upsert = {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "o1"}, {"record", {{"id", "r1"}}}};
  // Builds a variant of the valid body: a null value removes the member and anything else replaces
  // it. Each refusal below thus differs from an acceptable request by a single member.
  const auto avec = [&](json base, const json& modifs) {
    for (const auto& [k, v] : modifs.items()) {
      if (v.is_null()) {
        base.erase(k);
      } else {
        base[k] = v;
      }
    }
    return base;
  };
  struct Cas {
    std::string jeton;
    json corps;
    int statut;
    const char* erreur;
  };
  const std::vector<Cas> cas = {
      {"", upsert, 401, "Jeton de session manquant."},
      {lecteur, upsert, 403, "Rôle Lecteur : accès strictement en lecture seule."},
      {operateur,
       {{"type", "delete"}, {"table", "clients"}, {"op_uuid", "o2"}, {"id", "r1"}},
       403,
       "Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire."},
      {chef, avec(upsert, {{"table", ""}}), 400, "Paramètres de mutation incomplets (table/op_uuid)."},
      {chef, avec(upsert, {{"op_uuid", nullptr}}), 400, "Paramètres de mutation incomplets (table/op_uuid)."},
      {chef, avec(upsert, {{"record", "texte"}}), 400, "Enregistrement manquant."},
      {chef, avec(upsert, {{"record", {{"nom", "x"}}}}), 400, "Identifiant d'enregistrement manquant."},
      {chef, avec(upsert, {{"record", {{"id", 5}}}}), 400, "Identifiant d'enregistrement manquant."},
      {chef, {{"type", "delete"}, {"table", "clients"}, {"op_uuid", "o3"}}, 400, "Identifiant à supprimer manquant."},
      {chef, avec(upsert, {{"type", "remplacer"}}), 400, "Type de mutation inconnu."},
      {chef, avec(upsert, {{"type", nullptr}}), 400, "Type de mutation inconnu."},
      {chef, avec(upsert, {{"table", "bizarre"}}), 400, "Table partagée invalide : ce n'est pas une liste."},
      {chef,
       {{"type", "delete"}, {"table", "bizarre"}, {"op_uuid", "o4"}, {"id", "r1"}},
       400,
       "Table partagée invalide : ce n'est pas une liste."},
  };
  // Reference copies for the end of the test: refusals must leave tables, tombstones and revision
  // untouched, so comparing once after the loop covers them all.
  const auto tables_avant = tables_en_json(etat.tables);
  const auto tombstones_avant = etat.tombstones;
  const auto revision = etat.revision;
  for (const auto& c : cas) {
    const auto r = muter(c.jeton, c.corps);
    EXPECT_EQ(r.statut, c.statut) << c.corps;
    EXPECT_EQ(corps_de(r), json({{"ok", false}, {"erreur", c.erreur}})) << c.corps;
  }
  // Conflit de version : la fiche en place est rendue telle quelle.
  const auto r = muter(chef, avec(upsert, {{"base_version", 2}}));
  EXPECT_EQ(r.statut, 409);
  // The base version 2 is behind the stored 3. The answer carries the current record and the
  // revision, so the collaborator's page can show the difference without another request.
  EXPECT_EQ(corps_de(r), json({{"ok", false},
                               {"conflict", true},
                               {"erreur", "Conflit de version : cette fiche a été modifiée ailleurs."},
                               {"current", tables_avant["clients"][0]},
                               {"revision", revision}}));
  EXPECT_EQ(tables_en_json(etat.tables), tables_avant);
  EXPECT_EQ(etat.tombstones, tombstones_avant);
  EXPECT_EQ(etat.revision, revision);
  EXPECT_TRUE(etat.file_mutations.empty());
  // A refused operation is not remembered as applied. If it were, the corrected request sent again
  // under the same op_uuid would be answered as a replay and silently lost.
  EXPECT_TRUE(etat.applied_op_uuids.empty());
}

TEST_F(EtatWifi, VersionsDesUpserts) {
  const auto chef = connecter("chef", "p2");
  struct Cas {
    const char* id;
    json base; // null : absente
    bool force;
    std::uint64_t version_en_place; // 0 : pas de fiche
    std::uint64_t attendue;
  };
  // The new version is one more than the larger of the stored and received versions: d has 3
  // stored and 9 received, giving 10. With no record in place the count starts at 1, even when b
  // claims 7. f would conflict with base 1 against 3 but is forced. A base of -1 or "2" is not a
  // usable version and counts as absent, so g and h give 4 instead of a conflict.
  const Cas cas[] = {
      {"a", nullptr, false, 0, 1}, {"b", 7, false, 0, 1}, {"c", 3, false, 3, 4},  {"d", 9, false, 3, 10},
      {"e", nullptr, false, 5, 6}, {"f", 1, true, 3, 4},  {"g", -1, false, 3, 4}, {"h", "2", false, 3, 4},
  };
  int n = 0;
  for (const auto& c : cas) {
    if (c.version_en_place != 0) {
      auto liste = table("clients");
      liste.push_back(
          {{"id", c.id}, {"version_enregistrement", c.version_en_place}, {"cree_le", "2020"}, {"vieux", 1}});
      // The table is rebuilt from the whole list, because its text and its index of ids must
      // change together.
      etat.tables["clients"] = TablePubliee::depuis(liste);
    }
    json corps = {{"type", "upsert"},
                  {"table", "clients"},
                  {"op_uuid", std::string(1, 'v').append(std::to_string(n++))},
                  {"record", {{"id", c.id}, {"nom", "N"}, {"est_formation", true}}},
                  {"force", c.force}};
    // Left out completely when the case has none: a missing base_version skips the conflict check,
    // which is not the same as sending a low number.
    if (!c.base.is_null()) corps["base_version"] = c.base;
    const auto r = muter(chef, corps, T + 5000);
    ASSERT_EQ(r.statut, 200) << c.id << r.corps();
    const auto fiche = corps_de(r)["record"];
    EXPECT_EQ(fiche["version_enregistrement"], c.attendue) << c.id;
    // The creation date belongs to the stored record and survives the replacement ("2020"); a new
    // record gets the time of the request. The modification date is the server's in both cases.
    EXPECT_EQ(fiche["cree_le"], c.version_en_place ? "2020" : horodatage_iso(T + 5000)) << c.id;
    EXPECT_EQ(fiche["modifie_le"], horodatage_iso(T + 5000));
    // The request said true and the server stores false: a collaborator cannot set this mark.
    EXPECT_EQ(fiche["est_formation"], false);
    EXPECT_FALSE(fiche.contains("vieux")) << c.id; // les membres absents de l'envoi ne restent pas
  }
  // Sans version stockée valable, la fiche compte pour 1.
  auto clients = table("clients");
  clients.push_back({{"id", "z"}, {"version_enregistrement", "x"}});
  etat.tables["clients"] = TablePubliee::depuis(clients);
  const auto r = muter(
      chef,
      {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "vz"}, {"record", {{"id", "z"}}}, {"base_version", 0}});
  // The stored version "x" is read as 1, and the received base is 0, so the request is behind and
  // gets 409. Reading it as 0 would have let the overwrite through.
  EXPECT_EQ(r.statut, 409);
}

TEST_F(EtatWifi, MutationsAcceptees) {
  const auto chef = connecter("chef", "p2");
  const auto revision = etat.revision;
  // Table absente : créée ; tombstone du même id retiré.
  etat.tombstones.push_back({{"table", "stock"}, {"id", "s1"}});
  // Kept in a variable because the same body is sent again below to check the replay.
  const json upsert = {{"type", "upsert"}, {"table", "stock"}, {"op_uuid", "u1"}, {"record", {{"id", "s1"}, {"q", 2}}}};
  const auto r1 = muter(chef, upsert);
  ASSERT_EQ(r1.statut, 200);
  EXPECT_EQ(corps_de(r1)["revision"], revision + 1);
  EXPECT_EQ(table("stock").size(), 1u);
  EXPECT_EQ(etat.tombstones.size(), 1u); // reste celui de "clients"

  // Rejeu : rien ne bouge.
  const auto r2 = muter(chef, upsert);
  // The replay returns the current revision and flags itself as idempotent, so a phone that missed
  // the first answer can drop the entry from its queue. The queue still holds one entry, so the
  // owner will not receive the change twice.
  EXPECT_EQ(corps_de(r2), json({{"ok", true}, {"idempotent", true}, {"revision", revision + 1}}));
  EXPECT_EQ(etat.file_mutations.size(), 1u);

  // Suppression d'une fiche absente : tombstone et file quand même.
  const auto r3 =
      muter(chef, {{"type", "delete"}, {"table", "clients"}, {"op_uuid", "d1"}, {"id", "absente"}}, T + 7000);
  // Deleting an unknown record still advances the revision. The owner may hold a record the server
  // has not received, and the tombstone is what carries the deletion to the other devices.
  EXPECT_EQ(corps_de(r3), json({{"ok", true}, {"revision", revision + 2}}));
  EXPECT_EQ(
      etat.tombstones.back(),
      json(
          {{"table", "clients"}, {"id", "absente"}, {"deleted_at", horodatage_iso(T + 7000)}, {"deleted_by", "chef"}}));
  // Suppression réelle puis recréation : le tombstone disparaît.
  muter(chef, {{"type", "delete"}, {"table", "clients"}, {"op_uuid", "d2"}, {"id", "r1"}});
  EXPECT_TRUE(table("clients").empty());
  muter(chef,
        {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "u2"}, {"record", {{"id", "r1"}}}, {"base_version", 3}});
  // Once deleted, r1 has no stored version to compare with, so the base version 3 causes no
  // conflict and counting restarts at 1. The tombstone must go too, or other devices would delete
  // the record they have just received.
  EXPECT_EQ(table("clients")[0]["version_enregistrement"], 1);
  for (const auto& t : etat.tombstones) EXPECT_FALSE(t["table"] == "clients" && t["id"] == "r1");

  const auto tirage = json::parse(tirer_mutations(etat, T + 8000));
  ASSERT_EQ(tirage["mutations"].size(), 4u);
  // The owner receives the record as stored, with the version and dates set by the server, and not
  // as the collaborator sent it. The order is that of acceptance (u1, d1, d2, u2), which matters
  // because d2 and u2 touch the same record.
  EXPECT_EQ(tirage["mutations"][0], json({{"op_uuid", "u1"},
                                          {"type", "upsert"},
                                          {"table", "stock"},
                                          {"record", table("stock")[0]},
                                          {"utilisateur", "chef"}}));
  EXPECT_EQ(
      tirage["mutations"][1],
      json({{"op_uuid", "d1"}, {"type", "delete"}, {"table", "clients"}, {"id", "absente"}, {"utilisateur", "chef"}}));
  // Null means that no account changed on the server side, so the owner keeps its own list.
  EXPECT_TRUE(tirage["comptes_maj"].is_null());
  EXPECT_EQ(tirage["sessions"].size(), 1u);
  EXPECT_EQ(tirage["revision"], etat.revision);
  // Une entrée tirée revient à chaque tirage jusqu'à son acquittement, puis plus jamais.
  EXPECT_EQ(json::parse(tirer_mutations(etat, T + 8000))["mutations"], tirage["mutations"]);
  // Pulling does not empty the queue; acknowledgement does. Until then the owner may have stopped
  // before saving, so the same entries are handed out again.
  acquitter_mutations(etat, json::array({"u1", "d1", "d2", "u2"}));
  EXPECT_TRUE(json::parse(tirer_mutations(etat, T + 8000))["mutations"].empty());
}

TEST_F(EtatWifi, RolesDesMutations) {
  struct Cas {
    const char* identifiant;
    const char* pin;
    const char* mdp;
    int statut_upsert;
    int statut_delete;
  };
  // The operator writes but does not delete, the manager does both, and the reader does neither.
  // For "lea" the delete names a record that was never created, and the role alone is enough to
  // refuse it.
  const Cas cas[] = {{"awa", "p1", "m1", 200, 403}, {"chef", "p2", "", 200, 200}, {"lea", "p3", "", 403, 403}};
  int n = 0;
  for (const auto& c : cas) {
    const auto jeton = connecter(c.identifiant, c.pin, c.mdp);
    // A different record and op_uuid for each account (x0, ux0, dx0, then x1 and so on), so no
    // request is taken for a replay of the previous account's.
    const auto id = std::string("x").append(std::to_string(n));
    EXPECT_EQ(
        muter(jeton, {{"type", "upsert"}, {"table", "t"}, {"op_uuid", "u" + id}, {"record", {{"id", id}}}}).statut,
        c.statut_upsert)
        << c.identifiant;
    EXPECT_EQ(muter(jeton, {{"type", "delete"}, {"table", "t"}, {"op_uuid", "d" + id}, {"id", id}}).statut,
              c.statut_delete)
        << c.identifiant;
    ++n;
  }
  // Le rôle vient du compte, pas de la session : un compte sans rôle est lecteur.
  const auto sans_role = connecter("sansrole", "p6");
  EXPECT_EQ(muter(sans_role, {{"type", "upsert"}, {"table", "t"}, {"op_uuid", "w"}, {"record", {{"id", "w"}}}}).statut,
            403);
}

TEST_F(EtatWifi, ListeDesOperationsBorneeA1000) {
  const auto chef = connecter("chef", "p2");
  for (int i = 0; i < 1001; ++i) {
    // Une mutation tous les dixièmes de seconde : le débit permis d'une session.
    ASSERT_EQ(
        muter(chef,
              {{"type", "upsert"}, {"table", "t"}, {"op_uuid", "op" + std::to_string(i)}, {"record", {{"id", "r"}}}},
              T + 1000 + i * 100)
            .statut,
        200);
  }
  // 1001 operations were sent and 1000 identifiers are kept: op0, the oldest, left the list when
  // op1000 came in.
  ASSERT_EQ(etat.applied_op_uuids.size(), 1000u);
  EXPECT_EQ(etat.applied_op_uuids.front(), "op1");
  EXPECT_EQ(etat.applied_op_uuids.back(), "op1000");
  const auto revision = etat.revision;
  const auto r = muter(chef, {{"type", "upsert"}, {"table", "t"}, {"op_uuid", "op0"}, {"record", {{"id", "r"}}}});
  // The price of the bound: op0 has been forgotten, so sending it again applies it as a new change
  // and advances the revision. op500 is still in the list and is recognised. A device's retry is
  // therefore protected for the last thousand operations, not forever.
  EXPECT_FALSE(corps_de(r).contains("idempotent"));
  EXPECT_EQ(etat.revision, revision + 1);
  EXPECT_EQ(
      corps_de(muter(
          chef, {{"type", "upsert"}, {"table", "t"}, {"op_uuid", "op500"}, {"record", {{"id", "r"}}}}))["idempotent"],
      true);
}

TEST_F(EtatWifi, InstantaneAvecDrapeauxEtFileEnAttente) {
  const auto chef = connecter("chef", "p2");
  // Premier accès (drapeau comptes) et jonction (drapeau invitations).
  ASSERT_EQ(connexion_page(etat,
                        {{"identifiant", "neuf"},
                         {"pin_hash_hex", "p5"},
                         {"mot_de_passe_hash_hex", "m5"},
                         {"nouveau_sel_hex", "ns"},
                         {"nouveau_pin_hash_hex", "np"},
                         {"nouveau_mdp_hash_hex", "nm"}},
                        T)
                .statut,
            200);
  ASSERT_EQ(route_rejoindre(etat, {{"code", "111111"}}, "10.0.0.2", T).statut, 200);
  muter(chef, {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "u1"}, {"record", {{"id", "r2"}, {"nom", "B"}}}});
  muter(chef, {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "u2"}, {"record", {{"id", "r1"}, {"nom", "A2"}}}});
  // Together with the two upserts above this leaves three pending entries in the queue: one adds a
  // record, one changes a record and one deletes s1, which the owner's next snapshot will still
  // contain.
  muter(chef, {{"type", "delete"}, {"table", "stock"}, {"op_uuid", "d1"}, {"id", "s1"}});

  // Le propriétaire republie son ancien état avant de tirer.
  json snap = json::parse(SNAPSHOT);
  snap["tables"]["stock"] = json::array({{{"id", "s1"}}, {{"id", "s2"}}});
  snap["app_nom"] = 5; // d'un autre type : ignoré
  const auto revision = etat.revision;
  auto p = preparer_snapshot(snap);
  appliquer_snapshot(etat, p);
  // The whole snapshot counts as one step, even though the three pending entries were laid over it
  // again.
  EXPECT_EQ(etat.revision, revision + 1);
  EXPECT_EQ(etat.app_nom, "KALDRA Lumessa Pro");
  // The flag is still raised, so the server keeps its own accounts: with the snapshot's "p5", the
  // collaborator who has just chosen a new PIN could no longer log in. The reserved invitation is
  // kept for the same reason.
  EXPECT_EQ(etat.comptes[4]["pin_hash_hex"], "np");
  EXPECT_EQ(etat.invitations[0]["statut"], "reservee");
  // The snapshot brought only r1, named "A". The pending entries restore "A2" in place and add r2
  // behind it, and they remove s1 from "stock", leaving s2. Without this replay, changes already
  // confirmed to the collaborators would disappear from their screens.
  EXPECT_EQ(table("clients").size(), 2u);
  EXPECT_EQ(table("clients")[0]["nom"], "A2");
  EXPECT_EQ(table("clients")[1]["id"], "r2");
  EXPECT_EQ(table("stock"), json::array({{{"id", "s2"}}}));
  // La vue des collaborateurs suit l'état (cache reconstruit).
  const auto vue = corps_de(route_snapshot(etat, chef, T + 2000));
  EXPECT_EQ(vue["tables"], tables_en_json(etat.tables));
  EXPECT_EQ(vue["tombstones"], etat.tombstones);
  EXPECT_EQ(
      vue["compte"],
      json(
          {{"id", "c2"}, {"identifiant", "chef"}, {"nom_complet", "Chef"}, {"role", "gestionnaire"}, {"actif", true}}));

  const auto tirage = json::parse(tirer_mutations(etat, T + 3000));
  EXPECT_EQ(tirage["comptes_maj"], etat.comptes);
  EXPECT_EQ(tirage["invitations_maj"], etat.invitations);
  // The pull hands over the complete lists and lowers the flags: from here on the owner is
  // considered up to date and its next snapshot is believed.
  EXPECT_FALSE(etat.comptes_modifies);
  EXPECT_FALSE(etat.invitations_modifies);
  // Drapeaux levés : l'instantané suivant remplace de nouveau les listes.
  auto p2 = preparer_snapshot(json::parse(SNAPSHOT));
  appliquer_snapshot(etat, p2);
  EXPECT_EQ(etat.comptes[4]["pin_hash_hex"], "p5");
  // One record again: the entries were pulled, so they are no longer laid over a new snapshot even
  // though nothing has acknowledged them yet. The owner's list is assumed to take them into
  // account.
  EXPECT_EQ(table("clients").size(), 1u);

  // Un JSON qui n'est pas un objet : seul le compteur avance.
  const auto avant = tables_en_json(etat.tables);
  auto p3 = preparer_snapshot(json(nullptr));
  appliquer_snapshot(etat, p3);
  EXPECT_EQ(tables_en_json(etat.tables), avant);
}

TEST_F(EtatWifi, VueReconstruiteApresChaqueMutation) {
  const auto chef = connecter("chef", "p2");
  for (int i = 0; i < 3; ++i) {
    const std::string id = std::string(1, 'n').append(std::to_string(i));
    muter(chef, {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", id}, {"record", {{"id", id}}}});
    // Reading between two mutations matters: each read leaves a prepared view behind, and the next
    // mutation has to replace it. A single read at the end would not notice an outdated view.
    const auto vue = corps_de(route_snapshot(etat, chef, T + 2000));
    EXPECT_EQ(vue["tables"], tables_en_json(etat.tables));
    EXPECT_EQ(vue["revision"], etat.revision);
  }
  muter(chef, {{"type", "delete"}, {"table", "clients"}, {"op_uuid", "dd"}, {"id", "n0"}});
  EXPECT_EQ(corps_de(route_snapshot(etat, chef, T + 2000))["tombstones"], etat.tombstones);
}

TEST_F(EtatWifi, TentativesLimitees) {
  // Identifiant : 5 échecs, puis 429 pendant 30 s, puis 60 s au nouvel échec.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(connexion_page(etat, {{"identifiant", "chef"}, {"pin_hash_hex", "faux"}}, T + i).statut, 401);
  }
  // The fifth failure came at T + 4 and blocks for 30 seconds. At T + 5 there are 29,999 ms left,
  // shown rounded up to 30. The right PIN is refused too, and " CHEF" falls on the same counter,
  // so changing case or adding spaces does not get round the block.
  auto r = connexion_page(etat, {{"identifiant", " CHEF"}, {"pin_hash_hex", "p2"}}, T + 5);
  EXPECT_EQ(r.statut, 429);
  EXPECT_EQ(corps_de(r), json({{"ok", false}, {"erreur", "Trop de tentatives. Réessayez dans 30 secondes."}}));
  EXPECT_NE(entete_reponse(r).find("429 Too Many Requests"), std::string::npos);
  // Un autre identifiant n'est pas touché.
  EXPECT_EQ(connexion_page(etat, {{"identifiant", "lea"}, {"pin_hash_hex", "p3"}}, T + 5).statut, 200);
  // Exactly 30,000 ms after the fifth failure the attempt is examined again, hence 401 and not
  // 429. This new failure starts a block of 60 seconds, which the next line meets one millisecond
  // later.
  EXPECT_EQ(connexion_page(etat, {{"identifiant", "chef"}, {"pin_hash_hex", "faux"}}, T + 4 + 30000).statut, 401);
  EXPECT_EQ(corps_de(connexion_page(etat, {{"identifiant", "chef"}, {"pin_hash_hex", "p2"}}, T + 4 + 30001))["erreur"],
            "Trop de tentatives. Réessayez dans 60 secondes.");
  // La durée plafonne à 15 minutes.
  std::int64_t t = T + 100000;
  for (int i = 0; i < 8; ++i) {
    // Each step of 1000 seconds is longer than the 900-second cap, so every attempt falls after
    // the previous block, reaches the PIN check and counts as one more failure. With shorter
    // steps, attempts would meet the block instead of lengthening it.
    t += 1000000;
    connexion_page(etat, {{"identifiant", "chef"}, {"pin_hash_hex", "faux"}}, t);
  }
  EXPECT_EQ(corps_de(connexion_page(etat, {{"identifiant", "chef"}, {"pin_hash_hex", "p2"}}, t))["erreur"],
            "Trop de tentatives. Réessayez dans 900 secondes.");
  // Après le blocage, un succès remet le compteur à zéro.
  EXPECT_EQ(connexion_page(etat, {{"identifiant", "chef"}, {"pin_hash_hex", "p2"}}, t + 900000).statut, 200);
  EXPECT_EQ(connexion_page(etat, {{"identifiant", "chef"}, {"pin_hash_hex", "faux"}}, t + 900001).statut, 401);

  // Codes d'invitation : par adresse.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(route_rejoindre(etat, {{"code", "000"}}, "10.1.1.1", T).statut, 404);
  // A valid code does not get through after five wrong ones from the same address, so guessing
  // cannot end on a lucky hit. Another address, one line below, is unaffected.
  EXPECT_EQ(route_rejoindre(etat, {{"code", "111111"}}, "10.1.1.1", T + 1).statut, 429);
  EXPECT_EQ(route_rejoindre(etat, {{"code", "111111"}}, "10.1.1.2", T + 1).statut, 200);
}

TEST_F(EtatWifi, MiseAJourPartielle) {
  const auto chef = connecter("chef", "p2");
  muter(chef, {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "q1"}, {"record", {{"id", "r7"}, {"nom", "Q"}}}});
  // This local holds the table "bizarre", the one that is not a list, to verify that updates aimed
  // at other tables leave it alone.
  const auto stock = table("bizarre");
  const auto avant = etat.revision;
  struct Cas {
    json partiel;
    bool change;
  };
  const Cas cas[] = {
      // Même contenu : rien ne bouge, pas même la révision.
      {{{"structure", etat.structure}}, false},
      {{{"tombstones", etat.tombstones}}, false},
      {json::object(), false},
      // Une table nommée remplacée, la file en attente rejouée par-dessus ; les autres intactes.
      {{{"tables", {{"clients", json::array({{{"id", "r1"}, {"nom", "Neuf"}}})}}}}, true},
      {{{"tables", {{"nouvelle", json::array()}}}}, true},
      {{{"tables", {{"nouvelle", nullptr}}}}, true},
      {{{"app_nom", 5}}, false}, // d'un autre type : ignoré
  };
  // Running count of the expected revision. Three of the seven updates change something, so it
  // ends three above the start; an update that changes nothing must not advance it, or the devices
  // would reload for no reason.
  auto revision = avant;
  for (const auto& c : cas) {
    auto p = preparer_partiel(c.partiel);
    EXPECT_EQ(appliquer_partiel(etat, p), c.change) << c.partiel;
    revision += c.change ? 1 : 0;
    EXPECT_EQ(etat.revision, revision) << c.partiel;
  }
  // The published list held just r1. r7 is still waiting to be pulled, so it is added again behind
  // it.
  EXPECT_EQ(table("clients").size(), 2u);
  EXPECT_EQ(table("clients")[0]["nom"], "Neuf");
  EXPECT_EQ(table("clients")[1]["id"], "r7");
  EXPECT_EQ(table("bizarre"), stock);
  // Created as an empty list by one case and removed by the next: in a partial update, null
  // against a table name means removal, which differs from publishing an empty list.
  EXPECT_FALSE(etat.tables.contains("nouvelle"));
  // La vue des collaborateurs suit.
  const auto vue = corps_de(route_snapshot(etat, chef, T + 2000));
  EXPECT_EQ(vue["tables"]["clients"], table("clients"));
  EXPECT_EQ(vue["revision"], etat.revision);
}

// Publication par fiche : `fiches` pose ou retire des fiches par `id` dans une table déjà publiée.
TEST_F(EtatWifi, FichesNommees) {
  const auto chef = connecter("chef", "p2");
  (void)fragment_vue(etat); // vues des tables prêtes : seule la table touchée doit être refaite
  // Kept to compare at the end with the piece in place by then: a change to "clients" must not
  // cause the text of the other tables to be rebuilt.
  const auto vue_bizarre = etat.tables.at("bizarre").morceau();
  const json r1 = table("clients")[0];
  json r1_modifiee = r1;
  r1_modifiee["nom"] = "A modifiée";
  struct Cas {
    const char* quoi;
    json fiches;
    bool change;
    json ids_attendus; // ids de "clients" après, dans l'ordre
  };
  // The cases follow on from each other: each starts from the list left by the one before, so
  // their order matters. "r1" stays first when replaced, and adding r3 and r4 while removing r1 in
  // one publication leaves both in the order sent.
  const Cas cas[] = {
      {"nouvelle fiche ajoutée à la fin",
       {{"clients", {{"upsert", {{{"id", "r2"}, {"nom", "B"}}}}}}},
       true,
       {"r1", "r2"}},
      {"fiche existante remplacée à sa place", {{"clients", {{"upsert", {r1_modifiee}}}}}, true, {"r1", "r2"}},
      {"même fiche renvoyée : rien ne change", {{"clients", {{"upsert", {r1_modifiee}}}}}, false, {"r1", "r2"}},
      {"fiche retirée", {{"clients", {{"delete", {"r2"}}}}}, true, {"r1"}},
      {"id inconnu retiré : rien ne change", {{"clients", {{"delete", {"inconnue"}}}}}, false, {"r1"}},
      {"ajout et retrait ensemble",
       {{"clients", {{"upsert", {{{"id", "r3"}}, {{"id", "r4"}}}}, {"delete", {"r1"}}}}},
       true,
       {"r3", "r4"}},
      {"rien à faire", {{"clients", json::object()}}, false, {"r3", "r4"}},
  };
  for (const auto& c : cas) {
    const auto revision = etat.revision;
    auto p = preparer_partiel({{"fiches", c.fiches}});
    // Checked before applying and again after, because an error can be reported at either step.
    // Stopping here avoids applying a publication already known to be malformed.
    ASSERT_FALSE(p.erreur) << c.quoi << " : " << *p.erreur;
    EXPECT_EQ(appliquer_partiel(etat, p), c.change) << c.quoi;
    EXPECT_FALSE(p.erreur) << c.quoi;
    // One publication is worth one revision at most, whatever the number of records it touches.
    EXPECT_EQ(etat.revision, revision + (c.change ? 1 : 0)) << c.quoi;
    json ids = json::array();
    for (const auto& f : table("clients")) ids.push_back(f["id"]);
    EXPECT_EQ(ids, c.ids_attendus) << c.quoi;
  }
  // A record published by the owner is stored exactly as sent, without a version or dates added.
  // The server fills these in for collaborators' changes, not for the owner's.
  EXPECT_EQ(table("clients")[0], json({{"id", "r3"}}));
  // Vue des collaborateurs : la table touchée refaite, l'autre gardée telle quelle.
  const auto vue = corps_de(route_snapshot(etat, chef, T + 2000));
  EXPECT_EQ(vue["tables"], tables_en_json(etat.tables));
  EXPECT_EQ(vue["revision"], etat.revision);
  EXPECT_EQ(etat.tables.at("bizarre").morceau(), vue_bizarre);
}

TEST_F(EtatWifi, FichesNommeesEtFileEnAttente) {
  const auto chef = connecter("chef", "p2");
  // Un collaborateur modifie r1 et en crée r5, pas encore tirés ; le propriétaire publie sa version
  // d'avant de r1, supprime r5 (qu'il ne connaît pas encore) et ajoute r6.
  muter(chef,
        {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "m1"}, {"record", {{"id", "r1"}, {"nom", "Collab"}}}});
  muter(chef, {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "m2"}, {"record", {{"id", "r5"}}}});
  const auto avant = table("clients");
  const auto revision = etat.revision;
  auto p = preparer_partiel(
      {{"fiches",
        {{"clients", {{"upsert", {{{"id", "r1"}, {"nom", "Propriétaire"}}, {{"id", "r6"}}}}, {"delete", {"r5"}}}}}}});
  EXPECT_TRUE(appliquer_partiel(etat, p));
  EXPECT_EQ(etat.revision, revision + 1);
  // r1, r5 and r6: the requested deletion of r5 had no effect because its creation is still
  // waiting to be pulled. The owner could not know of it, and obeying would lose a confirmed
  // record.
  ASSERT_EQ(table("clients").size(), 3u);
  EXPECT_EQ(table("clients")[0], avant[0]); // la version du collaborateur reste jusqu'au tirage
  EXPECT_EQ(table("clients")[1], avant[1]);
  EXPECT_EQ(table("clients")[2], json({{"id", "r6"}}));
  // Seules des fiches que la file décide : rien ne change, la révision non plus.
  auto p2 = preparer_partiel({{"fiches", {{"clients", {{"upsert", {{{"id", "r1"}, {"nom", "Autre"}}}}}}}}});
  // The queue decides r1, so nothing visible changes and the result is false. Returning true here
  // would make all devices reload an identical state.
  EXPECT_FALSE(appliquer_partiel(etat, p2));
  EXPECT_EQ(etat.revision, revision + 1);
  // Après le tirage, la version du propriétaire s'applique.
  (void)tirer_mutations(etat, T + 3000);
  auto p3 = preparer_partiel({{"fiches", {{"clients", {{"upsert", {{{"id", "r1"}, {"nom", "Propriétaire"}}}}}}}}});
  // The pull alone is enough, without acknowledgement: the owner now has the collaborator's
  // version, so what it publishes next is a decision made with that knowledge.
  EXPECT_TRUE(appliquer_partiel(etat, p3));
  EXPECT_EQ(table("clients")[0]["nom"], "Propriétaire");
}

TEST_F(EtatWifi, FichesNommeesRefusees) {
  struct Cas {
    const char* quoi;
    json partiel;
    const char* erreur;
  };
  // The first rows concern the shape of the request, the last three what is published at that
  // moment. Naming r1 both to write and to remove is refused, as the result would depend on the
  // order. The last row removes "clients" and touches its records in the same text, so that table
  // counts as unknown.
  const Cas cas[] = {
      {"membre inconnu", {{"fichier", json::object()}}, "membre inconnu « fichier »"},
      {"fiches pas un objet", {{"fiches", json::array()}}, "« fiches » doit être un objet"},
      {"table pas un objet",
       {{"fiches", {{"clients", json::array()}}}},
       "« fiches.clients » doit être un objet nommé par sa table"},
      {"clé inconnue",
       {{"fiches", {{"clients", {{"remplacer", json::array()}}}}}},
       "clé inconnue « remplacer » dans « fiches.clients »"},
      {"upsert pas une liste",
       {{"fiches", {{"clients", {{"upsert", {{"id", "r1"}}}}}}}},
       "« clients.upsert » doit être une liste"},
      {"fiche sans id",
       {{"fiches", {{"clients", {{"upsert", {{{"nom", "x"}}}}}}}}},
       "fiche sans identifiant dans « fiches.clients »"},
      {"id vide",
       {{"fiches", {{"clients", {{"upsert", {{{"id", ""}}}}}}}}},
       "fiche sans identifiant dans « fiches.clients »"},
      {"id à retirer non textuel",
       {{"fiches", {{"clients", {{"delete", {7}}}}}}},
       "identifiant à retirer vide ou non textuel dans « fiches.clients »"},
      {"id nommé deux fois",
       {{"fiches", {{"clients", {{"upsert", {{{"id", "r1"}}}}, {"delete", {"r1"}}}}}}},
       "identifiant « r1 » nommé deux fois dans « fiches.clients »"},
      {"table jamais publiée",
       {{"structure", {{"nomOrganisme", "Autre"}}}, {"fiches", {{"inconnue", {{"upsert", {{{"id", "x"}}}}}}}}},
       "table inconnue « inconnue » dans « fiches »"},
      {"table qui n'est pas une liste",
       {{"fiches", {{"bizarre", {{"delete", {"x"}}}}}}},
       "table inconnue « bizarre » dans « fiches »"},
      {"table retirée par le même texte",
       {{"tables", {{"clients", nullptr}}}, {"fiches", {{"clients", {{"delete", {"r1"}}}}}}},
       "table inconnue « clients » dans « fiches »"},
  };
  for (const auto& c : cas) {
    const auto tables = tables_en_json(etat.tables);
    const auto structure = etat.structure;
    const auto revision = etat.revision;
    auto p = preparer_partiel(c.partiel);
    EXPECT_FALSE(appliquer_partiel(etat, p)) << c.quoi;
    ASSERT_TRUE(p.erreur) << c.quoi;
    EXPECT_EQ(*p.erreur, c.erreur) << c.quoi;
    // All or nothing. The "table jamais publiée" row also carries a new structure, and the last
    // one a table removal; neither may take effect when the rest of the publication is refused.
    // The revision stays put, so devices see nothing.
    EXPECT_EQ(tables_en_json(etat.tables), tables) << c.quoi;
    EXPECT_EQ(etat.structure, structure) << c.quoi;
    EXPECT_EQ(etat.revision, revision) << c.quoi;
  }
}

// Starts from a bare EtatServeur with one account placed by hand, the state before the owner has
// published anything.
TEST(WifiVue, AvantToutInstantane) {
  EtatServeur etat;
  etat.comptes = json::array(
      {{{"id", "c"}, {"identifiant", "chef"}, {"role", "gestionnaire"}, {"actif", true}, {"pin_hash_hex", "p"}}});
  const auto jeton =
      json::parse(connexion_page(etat, {{"identifiant", "chef"}, {"pin_hash_hex", "p"}}, T).corps())["token"];
  const auto vue = json::parse(route_snapshot(etat, jeton.get<std::string>(), T).corps());
  // The empty parts come back as an empty object or an empty list rather than null, so the page
  // can go through them without special cases. Logging in did not advance the revision: it is
  // still 1 below.
  EXPECT_EQ(vue["tables"], json::object());
  EXPECT_EQ(vue["tombstones"], json::array());
  EXPECT_EQ(vue["structure"], json::object());
  EXPECT_EQ(corps_de(route_info(etat)), json({{"mode_principal", true},
                                              {"app_nom", "KALDRA"},
                                              {"app_version", "1.2.0"},
                                              {"structure_nom", "Mon Entreprise"},
                                              {"revision", 1}}));
}

// Five failures block the target key, then 25,000 other keys with one failure each push the
// limiter past its bound of 10,000. The blocked key must survive the clean-up, with its time
// intact: 30,000 ms less the 2 already elapsed. Otherwise, a flood of invented names would lift a
// block.
TEST(WifiLimiteur, MemoireBorneeSansLeverLesBlocages) {
  Limiteur limiteur;
  for (int i = 0; i < 5; ++i) limiteur.echec("id:cible", T);
  for (int i = 0; i < 25000; ++i) limiteur.echec(std::string("id:inonde-").append(std::to_string(i)), T + 1);
  EXPECT_LE(limiteur.taille(), 10000u);
  EXPECT_EQ(limiteur.attente_ms("id:cible", T + 2), 30000 - 2);
}

// Same state and helpers, but with a real data folder, so ecrire_si_change now produces files that
// a second EtatServeur can read back as a restarted host would.
class FichierEtatWifi : public EtatWifi {
 protected:
  void SetUp() override {
    // Must come first: the parent's SetUp clears LOCALAPPDATA, so setting the variable before this
    // call would be undone. The random suffix keeps runs in parallel out of each other's folders.
    EtatWifi::SetUp();
    dossier = std::filesystem::temp_directory_path() / ("kaldra-wifi-" + en_hex(octets_aleatoires(6)));
    ::setenv("LOCALAPPDATA", dossier.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("LOCALAPPDATA");
    std::filesystem::remove_all(dossier);
  }
  // The folder name is the identifiant_paquet published in SNAPSHOT. Changing it there without
  // changing it here would make the tests look in the wrong place.
  std::filesystem::path fichier() const { return dossier / "KALDRA" / "com.kaldra.essai" / "wifi_state.json"; }
  std::filesystem::path dossier;
};

TEST_F(FichierEtatWifi, EmpreintesSeulementEtRestauration) {
  const auto j1 = connecter("awa", "p1", "m1");
  const auto j2 = connecter("chef", "p2");
  const auto j3 = connecter("lea", "p3");
  route_logout(etat, j3);
  muter(j2, {{"type", "upsert"}, {"table", "t"}, {"op_uuid", "u1"}, {"record", {{"id", "r"}}}});
  ASSERT_TRUE(std::filesystem::exists(fichier()));
  // No temporary file may remain beside the finished one, and other users of the machine have no
  // read permission on it, since it contains account activity.
  EXPECT_FALSE(std::filesystem::exists(fichier().string() + ".tmp"));
  EXPECT_EQ(std::filesystem::status(fichier()).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
  std::ifstream entree(fichier());
  const std::string contenu((std::istreambuf_iterator<char>(entree)), std::istreambuf_iterator<char>());
  for (const auto& j : {j1, j2, j3}) EXPECT_EQ(contenu.find(j), std::string::npos) << "jeton en clair";
  const auto sur_disque = json::parse(contenu);
  // The closed session is still written, with its mark, while no token appears in clear:
  // sha256_hex(j1) is enough to recognise j1 when it is presented again.
  EXPECT_EQ(sur_disque["sessions"].size(), 3u);
  EXPECT_EQ(sur_disque["sessions"][0]["token_sha256"], sha256_hex(j1));
  EXPECT_EQ(sur_disque["applied_op_uuids"], json::array({"u1"}));
  EXPECT_EQ(sur_disque["revision"], etat.revision);

  // Redémarrage : nouvel état, même fichier.
  EtatServeur apres;
  auto p = preparer_snapshot(json::parse(SNAPSHOT));
  appliquer_snapshot(apres, p);
  // Lowered by hand so that the next check proves the revision came from the file. Going back to a
  // smaller number would make the devices believe they are already up to date.
  apres.revision = 1;
  restaurer_fichier_etat(apres, T + 60000);
  EXPECT_EQ(apres.revision, etat.revision);
  EXPECT_EQ(apres.applied_op_uuids, std::vector<std::string>{"u1"});
  ASSERT_EQ(apres.sessions.size(), 2u); // la session fermée n'est pas reprise
  // Inactivité de plus de 5 minutes au moment de la reprise : refus au premier usage.
  EtatServeur tard;
  auto p2 = preparer_snapshot(json::parse(SNAPSHOT));
  appliquer_snapshot(tard, p2);
  tard.sessions.clear();
  restaurer_fichier_etat(tard, T + 400000);
  // The idle session is taken up at restart and refused at its first use, 400 seconds after login,
  // so the collaborator reads the exact reason. For `apres`, one minute after login, the same
  // token still works.
  EXPECT_EQ(corps_de(route_snapshot(tard, j1, T + 400000))["erreur"], "Session expirée après 5 minutes d'inactivité.");
  EXPECT_EQ(route_snapshot(apres, j1, T + 60000).statut, 200);
  // Listée au propriétaire sous son empreinte, qui n'ouvre rien mais révoque.
  const auto listees = sessions_actives(apres, T + 60000);
  ASSERT_EQ(listees.size(), 2u);
  const auto etiquette = listees[1]["token"].get<std::string>();
  // After a restart the host knows only the hash, so it lists the session under "sha256:" plus
  // that hash. Presenting this label or the bare hash as a token gives 401: the server hashes what
  // it receives, so someone who reads the file cannot open a session with it.
  EXPECT_EQ(etiquette, "sha256:" + sha256_hex(j2));
  EXPECT_EQ(route_snapshot(apres, etiquette, T + 60000).statut, 401);
  EXPECT_EQ(route_snapshot(apres, sha256_hex(j2), T + 60000).statut, 401);
  revoquer_session(apres, etiquette);
  EXPECT_EQ(corps_de(route_snapshot(apres, j2, T + 60000))["erreur"], "Session révoquée par le Propriétaire.");
  revoquer_session(apres, j1); // par le jeton lui-même aussi
  EXPECT_EQ(route_snapshot(apres, j1, T + 60000).statut, 401);

  // Au-delà de 24 heures, rien n'est repris.
  EtatServeur expire;
  restaurer_fichier_etat(expire, T + 86400001);
  EXPECT_TRUE(expire.sessions.empty());
}

TEST_F(FichierEtatWifi, RedemarrageDansLeMemeProcessus) {
  // Arrêt puis démarrage sans quitter l'hôte : la mémoire fait foi, le fichier complète.
  const auto awa = connecter("awa", "p1", "m1");
  ASSERT_EQ(muter(awa, {{"type", "upsert"}, {"table", "t"}, {"op_uuid", "u1"}, {"record", {{"id", "r"}}}}).statut, 200);
  // A plain read renews the activity without writing the state file. Without it, Awa's last
  // activity would be T + 1000, and by T + 400000 the five-minute limit would have passed.
  ASSERT_EQ(route_snapshot(etat, awa, T + 200000).statut, 200); // activité en mémoire seulement
  // Un autre état écrit le même fichier (sans la session d'Awa ni "u1").
  EtatServeur autre;
  auto p = preparer_snapshot(json::parse(SNAPSHOT));
  appliquer_snapshot(autre, p);
  // The other state uses the same identifiant_paquet, so its write replaces the file. It then
  // holds the manager's session and "u0", which the first state has never seen.
  const auto rc = connexion_page(autre, {{"identifiant", "chef"}, {"pin_hash_hex", "p2"}}, T + 250000);
  const auto chef = corps_de(rc).value("token", "");
  ASSERT_EQ(route_mutate(autre, chef, {{"type", "delete"}, {"table", "t"}, {"op_uuid", "u0"}, {"id", "x"}}, T + 250000)
                .statut,
            200);
  ecrire_si_change(autre, T + 250000);

  restaurer_fichier_etat(etat, T + 400000);
  // Union of both sources: identifiers from the file come before those in memory. The order counts
  // because the list drops its oldest entries first once full.
  EXPECT_EQ(etat.applied_op_uuids, (std::vector<std::string>{"u0", "u1"}));
  const auto listees = sessions_actives(etat, T + 400000);
  ASSERT_EQ(listees.size(), 2u);
  EXPECT_EQ(listees[0]["token"], "sha256:" + sha256_hex(chef)); // apportée par le fichier
  EXPECT_EQ(listees[1]["token"], awa);                          // gardée telle qu'en mémoire
  EXPECT_EQ(listees[1]["derniere_activite_ms"], T + 200000);
  struct Cas {
    const char* op;
    bool idempotent;
  };
  // "u0" is known only through the file and "u1" only through memory; both are recognised as
  // already applied. "u2" is new, which shows that the merge does not simply answer "replay" to
  // everything.
  for (const auto& c : {Cas{"u0", true}, Cas{"u1", true}, Cas{"u2", false}}) {
    const auto r =
        muter(awa, {{"type", "upsert"}, {"table", "t"}, {"op_uuid", c.op}, {"record", {{"id", "r"}}}}, T + 400000);
    EXPECT_EQ(r.statut, 200) << c.op << r.corps();
    EXPECT_EQ(corps_de(r).value("idempotent", false), c.idempotent) << c.op;
  }
  EXPECT_EQ(route_snapshot(etat, chef, T + 400000).statut, 200);
}

// Hôte coupé entre l'acceptation d'une mutation et le tirage du propriétaire : la mutation
// confirmée au collaborateur n'est pas perdue (son renvoi serait refusé comme répété), et une
// mutation déjà tirée n'est pas rendue une seconde fois.
TEST_F(FichierEtatWifi, FileNonTireeSurvitAUneCoupure) {
  const auto chef = connecter("chef", "p2");
  ASSERT_EQ(
      muter(chef, {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "u1"}, {"record", {{"id", "r2"}}}}).statut,
      200);
  ASSERT_EQ(muter(chef, {{"type", "delete"}, {"table", "clients"}, {"op_uuid", "u2"}, {"id", "r1"}}).statut, 200);
  // Stands for a host started again: a new state, the owner's SNAPSHOT published without the
  // changes, then the file read. It is returned by pointer so that the test can replace it with a
  // later restart.
  const auto redemarrer = [] {
    auto apres = std::make_unique<EtatServeur>();
    auto p = preparer_snapshot(json::parse(SNAPSHOT));
    appliquer_snapshot(*apres, p);
    restaurer_fichier_etat(*apres, T + 5000);
    return apres;
  };

  auto apres = redemarrer();
  // L'instantané republié (sans ces mutations) reçoit la file reprise par-dessus.
  const auto vue = corps_de(route_snapshot(*apres, chef, T + 5000));
  // One record left: r2 was added and r1 deleted, although the republished snapshot says the
  // opposite on both counts.
  ASSERT_EQ(vue["tables"]["clients"].size(), 1u);
  EXPECT_EQ(vue["tables"]["clients"][0]["id"], "r2");
  const auto tiree = json::parse(tirer_mutations(*apres, T + 6000));
  ASSERT_EQ(tiree["mutations"].size(), 2u);
  EXPECT_EQ(tiree["mutations"][0]["op_uuid"], "u1");
  EXPECT_EQ(tiree["mutations"][1]["op_uuid"], "u2");
  ecrire_si_change(*apres, T + 6000);
  EXPECT_EQ(
      corps_de(route_mutate(*apres, chef,
                            {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "u1"}, {"record", {{"id", "r2"}}}},
                            T + 7000))
          .value("idempotent", false),
      true);

  // Tirée mais pas acquittée (coupure avant l'écriture dans la base de la page) : rendue de
  // nouveau, au tirage suivant comme après une relance ; acquittée : plus jamais.
  auto encore = redemarrer();
  // The second restart gives both entries again even though the first had pulled them: the file
  // records a pull, but it drops an entry only when it is acknowledged.
  EXPECT_EQ(json::parse(tirer_mutations(*encore, T + 8000))["mutations"].size(), 2u);
  // An op_uuid that is not in the queue is ignored and does not prevent the others from being
  // acknowledged. u2 stays, and is removed by its own acknowledgement below.
  acquitter_mutations(*apres, json::array({"u1", "inconnue"}));
  ecrire_si_change(*apres, T + 8000);
  const auto reste = json::parse(tirer_mutations(*apres, T + 8000))["mutations"];
  ASSERT_EQ(reste.size(), 1u);
  EXPECT_EQ(reste[0]["op_uuid"], "u2");
  acquitter_mutations(*apres, json::array({"u2"}));
  ecrire_si_change(*apres, T + 8000);
  EXPECT_EQ(json::parse(tirer_mutations(*apres, T + 8000))["mutations"], json::array());
  encore = redemarrer();
  EXPECT_EQ(json::parse(tirer_mutations(*encore, T + 8000))["mutations"], json::array());

  // Arrêt et démarrage dans le même processus : la file en mémoire n'est pas doublée par le fichier.
  ASSERT_EQ(
      muter(chef, {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "u3"}, {"record", {{"id", "r3"}}}}).statut,
      200);
  restaurer_fichier_etat(etat, T + 9000);
  const auto meme = json::parse(tirer_mutations(etat, T + 9000))["mutations"];
  std::vector<std::string> ops;
  for (const auto& m : meme) ops.push_back(m["op_uuid"]);
  // The original state still had u1 and u2 in memory and wrote all three to the file. Reading it
  // back recognises them by op_uuid, so each appears once and in order.
  EXPECT_EQ(ops, (std::vector<std::string>{"u1", "u2", "u3"}));
}

// Fichier d'état impossible à écrire (disque plein, dossier protégé) : la mutation n'est pas
// confirmée (503, le téléphone la garde dans sa file) et rien ne change ; la place revenue,
// le même envoi est accepté (pas « déjà appliqué ») et se trouve dans le fichier.
TEST_F(FichierEtatWifi, MutationRefuseeQuandLeFichierDEtatNePeutEtreEcrit) {
  const auto chef = connecter("chef", "p2");
  // Builds the callback that route_mutate calls before it confirms: it writes the operation to
  // disk first and returns whether that worked. `quand` is captured by value because the inner
  // function outlives the call that creates it.
  const auto durable = [&](std::int64_t quand) {
    return [this, quand](const std::string& op, const json& entree) {
      return ecrire_etat_anticipe(etat, quand, op, entree);
    };
  };
  const auto avant = std::pair{tables_en_json(etat.tables), etat.tombstones};
  const auto revision = etat.revision;
  const auto ops = etat.applied_op_uuids;
  // Un fichier ordinaire à la place du dossier : ni le dossier ni le fichier ne peuvent être créés.
  std::filesystem::remove_all(dossier);
  std::filesystem::create_directories(dossier / "KALDRA");
  std::ofstream(dossier / "KALDRA" / "com.kaldra.essai") << "bouchon";
  // One change, one creation and one deletion, because each alters the state differently and must
  // leave no trace when the write fails.
  const std::vector<json> envois = {
      {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "d1"}, {"record", {{"id", "r1"}, {"nom", "X"}}}},
      {{"type", "upsert"}, {"table", "neuve"}, {"op_uuid", "d2"}, {"record", {{"id", "n1"}}}},
      {{"type", "delete"}, {"table", "clients"}, {"op_uuid", "d3"}, {"id", "r1"}},
  };
  for (const auto& envoi : envois) {
    SCOPED_TRACE(envoi.dump());
    const auto r = route_mutate(etat, chef, envoi, T + 2000, durable(T + 2000));
    EXPECT_EQ(r.statut, 503);
    EXPECT_EQ(corps_de(r)["erreur"],
              "L'appareil maître ne peut pas enregistrer cette modification (disque plein ou protégé) ; elle reste "
              "en attente sur cet appareil et repartira.");
    EXPECT_EQ(std::pair(tables_en_json(etat.tables), etat.tombstones), avant);
    EXPECT_EQ(etat.revision, revision);
    // The operation must not count as applied. The phone will send it again under the same
    // op_uuid, and a "replay" answer would then make it drop a change that was never saved.
    EXPECT_EQ(etat.applied_op_uuids, ops);
    EXPECT_EQ(json::parse(tirer_mutations(etat, T + 2000))["mutations"], json::array());
  }
  std::filesystem::remove(dossier / "KALDRA" / "com.kaldra.essai");
  for (const auto& envoi : envois) {
    SCOPED_TRACE(envoi.dump());
    const auto r = route_mutate(etat, chef, envoi, T + 3000, durable(T + 3000));
    ASSERT_EQ(r.statut, 200) << r.corps();
    EXPECT_FALSE(corps_de(r).value("idempotent", false));
    // The callback has already put the change on disk, so no write remains due after the response.
    EXPECT_FALSE(etat.fichier_a_ecrire); // déjà écrit avant la réponse
  }
  // Sur disque (journal d'ajout) : un hôte relancé retrouve les trois, dans l'ordre.
  EtatServeur relu;
  // The package identifier is all that is needed to find the files. No snapshot is applied, so the
  // three entries and the revision below can only come from the disk.
  relu.identifiant_paquet = etat.identifiant_paquet;
  restaurer_fichier_etat(relu, T + 3000);
  ASSERT_EQ(relu.file_mutations.size(), 3u);
  EXPECT_EQ(relu.file_mutations[2]["op_uuid"], "d3");
  EXPECT_EQ(relu.revision, etat.revision);
}

TEST_F(FichierEtatWifi, RevocationParInstantaneGardeeApresRedemarrage) {
  const auto awa = connecter("awa", "p1", "m1");
  const auto chef = connecter("chef", "p2");
  auto desactive = json::parse(SNAPSHOT);
  desactive["comptes"][0]["actif"] = false;
  auto p = preparer_snapshot(desactive);
  appliquer_snapshot(etat, p);
  // Writes the revocation to disk before the restart. It must not depend on the account's state
  // alone, which the owner changes back just after.
  ecrire_si_change(etat, T + 2000);

  // Nouvel hôte ; le propriétaire réactive ensuite le compte d'Awa.
  EtatServeur apres;
  auto p2 = preparer_snapshot(json::parse(SNAPSHOT));
  appliquer_snapshot(apres, p2);
  restaurer_fichier_etat(apres, T + 60000);
  // "Unknown" and not "revoked": closed sessions are not taken up at restart. Reactivating the
  // account lets Awa log in again, but the old token stays dead. The manager's session, untouched,
  // continues.
  EXPECT_EQ(corps_de(route_snapshot(apres, awa, T + 60000))["erreur"], "Session inconnue ou expirée.");
  EXPECT_EQ(route_snapshot(apres, chef, T + 60000).statut, 200);
}

TEST_F(FichierEtatWifi, FichierAbsentOuIllisible) {
  EtatServeur e;
  e.identifiant_paquet = "com.kaldra.essai";
  e.revision = 4;
  restaurer_fichier_etat(e, T);
  EXPECT_EQ(e.revision, 4u);
  std::filesystem::create_directories(fichier().parent_path());
  std::ofstream(fichier()) << "{pas du json";
  restaurer_fichier_etat(e, T);
  EXPECT_EQ(e.revision, 4u);
  // The temporary stream closes at the end of the statement, so the content is on disk before it
  // is read back. The file is valid JSON with wrong types inside: the number 3 is skipped,
  // "sessions" is ignored, and the two correct identifiers are still used.
  std::ofstream(fichier()) << R"({"revision":2,"applied_op_uuids":["a",3,"b"],"sessions":"non"})";
  restaurer_fichier_etat(e, T);
  EXPECT_EQ(e.revision, 4u); // le plus grand des deux
  EXPECT_EQ(e.applied_op_uuids, (std::vector<std::string>{"a", "b"}));
  // Le nom du dossier vient de l'identifiant nettoyé.
  e.identifiant_paquet = "../../x";
  // An identifier that tries to climb out of the data folder is replaced by a default name, so it
  // cannot choose where the host writes.
  EXPECT_EQ(chemin_fichier_etat(e)->parent_path().filename(), "com.kaldra.app");
}

TEST(WifiJson, CorpsEtImbrication) {
  EXPECT_EQ(analyser_corps("pas du json"), json::object());
  EXPECT_EQ(analyser_corps(""), json::object());
  EXPECT_EQ(analyser_corps("[1]"), json::array({1}));
  // The depth is bounded, so 100,000 opening brackets give an empty object instead of exhausting
  // the stack. A non-JSON body is treated the same way, and the routes then refuse it for its
  // missing members.
  EXPECT_EQ(analyser_corps(std::string(100000, '[')), json::object());
  // Brackets inside a string are text and do not count towards the depth: this one is 1 deep
  // despite its long run. Outside a string, four levels exceed the limit of three.
  EXPECT_FALSE(imbrication_excessive(R"({"a":"[[[[[[[[[[[[[["})", 3));
  EXPECT_TRUE(imbrication_excessive("[[[[", 3));
}

// Table gardée en texte : après chaque changement, le texte est celui de la liste écrite d'un
// coup, et l'index id → position suit les retraits et les ajouts (doublons et fiches sans id compris).
TEST(TablePubliee, TexteEtIndexSuiventLesChangements) {
  // Holds the difficult cases on purpose: "a" appears twice, at positions 0 and 3, and the third
  // record has no id, so it takes up a position without being in the index.
  json liste = json::array({{{"id", "a"}, {"n", 1}, {"op_uuid", "o1"}},
                            {{"id", "b"}, {"n", 2}},
                            {{"nom", "sans id"}},
                            {{"id", "a"}, {"n", 3}},
                            {{"id", "c"}, {"n", 4}}});
  auto t = TablePubliee::depuis(liste);
  // Compares the table with a plain list taken as the truth: same text as writing the list in one
  // go, same records, and the index giving the first position of each id. It captures `t` by
  // reference, so it sees the state after each change.
  const auto verifier = [&](const json& attendue, const char* quoi) {
    EXPECT_EQ(t.texte(), vers_texte(attendue)) << quoi;
    ASSERT_EQ(t.taille(), attendue.size()) << quoi;
    for (std::size_t i = 0; i < attendue.size(); ++i) {
      EXPECT_EQ(t.fiche(i), attendue[i]) << quoi << " " << i;
      const auto& id = texte(attendue[i], "id");
      if (id.empty()) continue;
      // Looks for the first record with this id in the expected list. The search always ends, at
      // position i at the latest.
      std::size_t premiere = 0;
      while (texte(attendue[premiere], "id") != id) ++premiere;
      EXPECT_EQ(t.position(id), premiere) << quoi << " " << id;
      EXPECT_EQ(t.op_uuid(i), texte(attendue[i], "op_uuid")) << quoi << " " << i;
    }
  };
  verifier(liste, "découpage");
  EXPECT_EQ(t.position("z"), std::nullopt);
  EXPECT_EQ(t.position(""), std::nullopt);

  // Retrait : toutes les fiches de cet id partent, les suivantes remontent dans l'index.
  const json b2 = {{"id", "b"}, {"n", 20}, {"op_uuid", "o2"}};
  // A null pointer against an id asks for removal. Both "a" records go, so "b" moves from position
  // 1 to 0 and "c" from 4 to 2; an index left as it was would point to the wrong records.
  ASSERT_TRUE(t.modifier({{"a", nullptr}}));
  liste = json::array({liste[1], liste[2], liste[4]});
  verifier(liste, "retrait");
  EXPECT_EQ(t.position("a"), std::nullopt);
  // Remise : la fiche revient à la fin ; une fiche posée remplace la première de son id, en place.
  const json a2 = {{"id", "a"}, {"n", 10}};
  ASSERT_TRUE(t.modifier({{"b", &b2}, {"a", &a2}}));
  // "b" is replaced where it stood, at position 0, whereas "a", removed just before, counts as new
  // and goes to the end.
  liste = json::array({b2, liste[1], liste[2], a2});
  verifier(liste, "remise");

  // Rien qui change (même fiche, ou même valeur écrite autrement) : le même texte reste partagé.
  const auto morceau = t.morceau();
  // 4.0 and 4 are equal as JSON numbers but are written differently. Comparing texts would report
  // a change; comparing values does not, and the stored text keeps its "4".
  const json c_flottant = {{"id", "c"}, {"n", 4.0}};
  EXPECT_FALSE(t.modifier({{"b", &b2}, {"c", &c_flottant}}));
  EXPECT_EQ(t.morceau(), morceau);
  verifier(liste, "sans changement");
  // Removing an id that is not there is no change either, so the caller does not advance the
  // revision for it.
  EXPECT_FALSE(t.modifier({{"z", nullptr}}));

  // Une valeur qui n'est pas une liste est gardée telle quelle et refuse les fiches.
  auto objet = TablePubliee::depuis(json{{"x", 1}});
  EXPECT_FALSE(objet.est_liste());
  EXPECT_FALSE(objet.modifier({{"a", &a2}}));
  EXPECT_EQ(objet.texte(), R"({"x":1})");
  // Null is a separate state, not an empty list: in a partial update it asks for the table to be
  // removed, while "[]" is a published table with no records.
  EXPECT_TRUE(TablePubliee::depuis(json(nullptr)).est_nulle());
  EXPECT_EQ(TablePubliee::depuis(json::array()).texte(), "[]");
}

// Analyse qui met les tables en texte au fil de la lecture : mêmes tables, même reste de l'arbre
// qu'une analyse entière suivie de la préparation, quelle que soit la forme des listes.
TEST(TablePubliee, AnalyseAuFilCommeAnalyseEntiere) {
  // Varied shapes for the reader that takes lists out as it goes: elements that are not objects, a
  // list hidden inside an object table, "tables" given twice (the second replaces the first, so
  // "a" must not survive), "tables" as a list, records under "fiches", and a list at the root
  // whose "tables" is not the real one.
  const std::string textes[] = {
      R"({"structure":{"a":[{"b":[1]}]},"tables":{"clients":[{"id":"a","n":[1,{"x":2}]},3,"t",[4,[5]],null,{}],)"
      R"("vide":[],"bizarre":{"x":[{"id":"q"}]},"nulle":null},"tombstones":[{"table":"clients","id":"z"}]})",
      R"({"tables":{"a":[{"id":"1"}]},"tables":{"b":[{"id":"2"}]}})",
      R"({"tables":[[{"id":"1"}]]})",
      R"({"comptes":[{"id":"c","l":[[1]]}],"fiches":{"clients":{"upsert":[{"id":"a"}]}}})",
      R"([{"tables":{"a":[1]}}])",
  };
  for (const auto& texte_json : textes) {
    const auto entier = json::parse(texte_json);
    auto commande = analyser_avec_tables(texte_json);
    // The analysis returns the tree without the lists in one part and the lists in the other. Both
    // are moved in together, because neither is complete without the other.
    auto p = preparer_snapshot(std::move(commande.valeur), std::move(commande.listes));
    auto attendu = preparer_snapshot(entier);
    ASSERT_EQ(p.tables.has_value(), attendu.tables.has_value()) << texte_json;
    if (p.tables) {
      EXPECT_EQ(tables_en_json(*p.tables), tables_en_json(*attendu.tables)) << texte_json;
      for (const auto& [nom, table] : *attendu.tables) {
        EXPECT_EQ(p.tables->at(nom).texte(), table.texte()) << texte_json << " " << nom;
        EXPECT_EQ(p.tables->at(nom).taille(), table.taille()) << texte_json << " " << nom;
      }
    }
    EXPECT_EQ(p.structure, attendu.structure) << texte_json;
    EXPECT_EQ(p.tombstones, attendu.tombstones) << texte_json;
    EXPECT_EQ(p.comptes, attendu.comptes) << texte_json;
    // Read a second time because the first result was moved into preparer_snapshot and can no
    // longer be used.
    auto partiel = analyser_avec_tables(texte_json);
    if (partiel.valeur.is_object()) {
      auto q = preparer_partiel(std::move(partiel.valeur), std::move(partiel.listes));
      auto attendu_q = preparer_partiel(entier);
      ASSERT_EQ(q.tables_nommees.size(), attendu_q.tables_nommees.size()) << texte_json;
      for (const auto& [nom, table] : attendu_q.tables_nommees) {
        // A name present without a value means that the table is to be removed. Both ways of
        // reading must agree on this as well as on the text, or a null could be taken for an empty
        // list.
        ASSERT_EQ(q.tables_nommees.at(nom).has_value(), table.has_value()) << texte_json << " " << nom;
        if (table) {
          EXPECT_EQ(q.tables_nommees.at(nom)->texte(), table->texte()) << texte_json << " " << nom;
        }
      }
      EXPECT_EQ(q.fiches.size(), attendu_q.fiches.size()) << texte_json;
    }
  }
  // A text cut off midway must raise an error and not return the tables read so far, which would
  // be published as if they were complete.
  EXPECT_THROW(analyser_avec_tables(R"({"tables":{"a":[{"id":"1"})"), json::exception);
}

} // namespace
