/*
 * Serves an embedded page to a local browser and lets that page call host commands over HTTP. The
 * server front first asks `examiner` for a verdict on the request head, then hands the complete
 * request to `traiter`, which dispatches through the `ROUTES` table. Both go through `route_de`
 * and `refus_route`, so method and token are judged by the same rules before and after the body is
 * read. A script inserted into the index document picks the token out of the URL and sends it back
 * as a header with each command. `executer_mode_navigateur` ties this together: listen, draw the
 * token, announce the URL, then serve.
 */
#include "hote/mode_navigateur.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <iostream>

#include "http/gzip.hpp"
#include "http/hote.hpp"
#include "http/jetons.hpp"
#include "http/routes.hpp"
#include "plateforme/processus.hpp"
#include "plateforme/reseau.hpp"

namespace kaldra::hote {

namespace {

// Le pont côté page : fetch vers /__hote/<commande>, jeton lu dans l'URL puis
// gardé dans le stockage de session (il survit aux rechargements de l'onglet).
constexpr std::string_view SCRIPT_PONT = R"JS(<script>(() => {
  const CLE = 'kaldra-hote-jeton';
  let jeton = null;
  try {
    jeton = new URLSearchParams(location.search).get('jeton');
    if (jeton) sessionStorage.setItem(CLE, jeton);
    else jeton = sessionStorage.getItem(CLE);
  } catch (e) { /* stockage indisponible : le jeton de l'URL suffit */ }
  const invoke = async (commande, args) => {
    let reponse;
    try {
      reponse = await fetch('/__hote/' + encodeURIComponent(String(commande)), {
        method: 'POST', cache: 'no-store',
        headers: { 'Content-Type': 'application/json', 'X-Kaldra-Jeton': jeton || '' },
        body: JSON.stringify(args ?? {}),
      });
    } catch (e) {
      throw "Hôte KALDRA injoignable : " + (e && e.message ? e.message : String(e));
    }
    let donnees = null;
    try { donnees = await reponse.json(); } catch (e) { donnees = null; }
    if (donnees && donnees.ok === true) return donnees.valeur ?? null;
    throw (donnees && typeof donnees.erreur === 'string') ? donnees.erreur : "Réponse invalide de l'hôte KALDRA (" + reponse.status + ")";
  };
  Object.defineProperty(window, '__KALDRA_HOTE__', { value: Object.freeze({ invoke }), writable: false, configurable: false });
})();</script>
)JS";

// With the `replace` handler, invalid UTF-8 in a command's result becomes a replacement character;
// the default handler would make `dump` throw instead of producing a response.
http::Reponse reponse_json(int statut, const nlohmann::json& valeur) {
  return http::reponse_texte(statut, "application/json; charset=utf-8",
                             valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Insère le script du pont juste avant "</head>".
std::string inserer_pont(std::string_view html) {
  // The search is case-sensitive and stops at the first match. The not-found case needs its own
  // branch, because `substr(npos)` would throw `std::out_of_range`.
  const auto position = html.find("</head>");
  std::string sortie;
  sortie.reserve(html.size() + SCRIPT_PONT.size());
  if (position == std::string_view::npos) {
    sortie.append(SCRIPT_PONT).append(html); // document sans tête : le pont passe devant
  } else {
    sortie.append(html.substr(0, position)).append(SCRIPT_PONT).append(html.substr(position));
  }
  return sortie;
}

using Traitement = http::Reponse (ServeurNavigateur::*)(const http::Requete&) const;
using RouteNavigateur = http::Route<Traitement>;

// Le pont (tout ce qui est sous /__hote/, en POST seulement, avec le jeton), puis la page.
constexpr RouteNavigateur ROUTES[] = {
    {"POST", "/__hote/*", http::TAILLE_MAX_CORPS_PONT, true, &ServeurNavigateur::appeler_commande},
    {"GET", "*", 0, false, &ServeurNavigateur::servir_fichier},
    {"HEAD", "*", 0, false, &ServeurNavigateur::servir_fichier},
};

// Returns a pointer into the static table, or null when no entry fits the method and path; callers
// pass the result to `refus_route` before dereferencing it.
const RouteNavigateur* route_de(const http::Requete& requete) {
  return http::trouver_route(std::span<const RouteNavigateur>(ROUTES), requete.methode, requete.chemin_brut);
}

} // namespace

// The store and the registry are held by reference and must outlive this object, whereas the token
// and the policy are owned by it.
ServeurNavigateur::ServeurNavigateur(const MagasinActifs& magasin, const RegistreCommandes& registre, std::string jeton,
                                     std::string politique_contenu)
    : magasin_(magasin),
      registre_(registre),
      jeton_(std::move(jeton)),
      politique_contenu_(std::move(politique_contenu)) {}

namespace {

// Méthode et jeton du pont, sur la seule tête : rien d'autre n'est regardé avant.
std::optional<http::Reponse> refus_route(const RouteNavigateur* route, const http::Requete& requete,
                                         std::string_view jeton) {
  // The table accepts POST under `/__hote/` alone, so a POST to `/index.html` finds no route and
  // ends here with 405.
  if (route == nullptr) return http::refus_json(405, "Méthode non autorisée");
  if (route->session) {
    // A missing header gives a null pointer, tested before the comparison; absent and wrong tokens
    // get the same 403, so the answer does not tell them apart.
    const auto* recu = requete.valeur(EN_TETE_JETON);
    if (recu == nullptr || !http::jetons_egaux(jeton, *recu)) {
      return http::refus_json(403, "Accès refusé : jeton de l'hôte absent ou invalide");
    }
  }
  return std::nullopt;
}

} // namespace

// Repeats the route and token checks instead of relying on an earlier `examiner` call. The order
// matters: a null route becomes a refusal here, which is what allows the dereference below.
http::Reponse ServeurNavigateur::traiter(const http::Requete& requete) const {
  const auto* route = route_de(requete);
  if (auto refus = refus_route(route, requete, jeton_)) return std::move(*refus);
  return (this->*(route->traiter))(requete);
}

// Picks between stored gzip bytes and the plain file. The index document takes the plain way even
// for a client that accepts gzip, since the bridge script has to be inserted into readable HTML. A
// path with no gzip form falls through to the plain read, and 404 is returned once that fails too.
http::Reponse ServeurNavigateur::servir_fichier(const http::Requete& requete) const {
  const std::string chemin = requete.chemin_brut == "/" ? "/index.html" : requete.chemin_brut;
  if (requete.accepte_gzip && chemin != "/index.html") {
    if (const auto stocke = magasin_.lire_gzip(chemin)) {
      return http::reponse_gzip_stockee(stocke->type_contenu, stocke->gzip);
    }
  }
  auto actif = magasin_.lire(chemin);
  if (!actif) return http::refus_json(404, "Introuvable");
  if (chemin == "/index.html") actif->octets = inserer_pont(actif->octets);
  return http::reponse_texte(200, actif->type_contenu, std::move(actif->octets));
}

// Runs a registry command and wraps the outcome for the page script. Command failures travel with
// status 200 because the script decides on the `ok` field of the JSON, not on the HTTP status; 400
// is kept for a body that does not parse.
http::Reponse ServeurNavigateur::appeler_commande(const http::Requete& requete) const {
  // The command name is the part of the path covered by the wildcard of `ROUTES[0]`, so the bridge
  // route has to stay first in the table.
  const auto commande = http::sous_chemin(ROUTES[0], requete.chemin_brut);
  nlohmann::json arguments;
  try {
    // An empty body counts as a call without arguments and becomes `{}`, since parsing an empty
    // text would throw.
    arguments = requete.corps.empty() ? nlohmann::json::object() : nlohmann::json::parse(requete.corps);
  } catch (const nlohmann::json::exception&) {
    return http::refus_json(400, "Arguments JSON invalides");
  }
  try {
    // The registry call sits inside the `try`, so its exceptions reach the handlers below:
    // `ErreurCommande` is caught first and its message passes unchanged, while other standard
    // exceptions get the internal error prefix.
    return reponse_json(200, {{"ok", true}, {"valeur", registre_.appeler(commande, arguments)}});
  } catch (const ErreurCommande& e) {
    return http::refus_json(200, e.what());
  } catch (const std::exception& e) {
    return http::refus_json(200, std::string("Erreur interne de l'hôte : ") + e.what());
  }
}

http::Reglages ServeurNavigateur::reglages(std::uint16_t port) const {
  http::Reglages reglages;
  reglages.limites.taille_max_tete = http::TAILLE_MAX_TETE_PONT;
  // This budget is 576 MiB: one body at the 512 MiB cap plus 64 MiB for smaller calls alongside
  // it.
  reglages.limites.budget_corps_total = http::BUDGET_CORPS_PONT;
  // Un seul client possible (127.0.0.1) : pas de plafond par adresse, seulement le total.
  reglages.limites.connexions_par_adresse = reglages.limites.connexions_en_lecture;
  // The port is captured by value because the settings keep this function after `reglages` has
  // returned.
  reglages.hote_autorise = [port](std::string_view host) { return http::hote_autorise_boucle_locale(host, port); };
  reglages.en_tetes_communs = {"Connection: close", "Cache-Control: no-store", "X-Content-Type-Options: nosniff",
                               "Content-Security-Policy: " + politique_contenu_};
  reglages.si_tete_invalide = http::refus_json(400, "Requête mal formée");
  reglages.si_tete_trop_grande = http::refus_json(431, "En-tête trop grand");
  reglages.si_delai = http::refus_json(408, "Requête incomplète");
  return reglages;
}

// Checks run from the cheapest framing rules to the route's own limits. A filled `examen.reponse`
// means refusal; otherwise `longueur_corps` tells the front how many body bytes to expect.
http::Examen ServeurNavigateur::examiner(const http::Requete& requete) const {
  http::Examen examen;
  const auto refuser = [&](int statut, std::string_view erreur) {
    examen.reponse = http::refus_json(statut, erreur);
    return examen;
  };
  if (!http::forme_stricte(requete)) return refuser(400, "Requête mal formée");
  // Chunked bodies are refused, which leaves Content-Length as the sole source of the body size
  // that the checks below rely on.
  if (requete.valeur("transfer-encoding") != nullptr) return refuser(501, "Transfer-Encoding non pris en charge");
  if (requete.longueur.presente && !requete.longueur.stricte) return refuser(400, "Content-Length invalide");
  if (!requete.longueur.presente && requete.methode == "POST") return refuser(411, "Content-Length obligatoire");
  const auto* route = route_de(requete);
  // The token is judged before the size, so an oversized call without a valid token gets 403, not
  // 413. Passing this point also guarantees that `route` is not null.
  if (auto refus = refus_route(route, requete, jeton_)) {
    examen.reponse = std::move(refus);
    return examen;
  }
  const auto longueur = requete.longueur.octets;
  // GET et HEAD n'ont pas de corps : on ne l'attend ni ne le lit.
  if (longueur > 0 && route->corps_max == 0) return refuser(400, "Corps refusé pour GET et HEAD");
  // The cap is inclusive: on the bridge route 536870912 bytes pass and 536870913 give 413. The
  // narrowing cast below comes after this bound.
  if (longueur > route->corps_max) return refuser(413, "Corps de requête trop grand");
  examen.longueur_corps = static_cast<std::size_t>(longueur);
  return examen;
}

http::Examen GestionnaireNavigateur::examiner(const http::Requete& requete, const std::string&) {
  return serveur_.examiner(requete);
}

http::Reponse GestionnaireNavigateur::repondre(http::Requete requete, const std::string&) {
  return serveur_.traiter(requete);
}

int executer_mode_navigateur(const MagasinActifs& magasin, const RegistreCommandes& registre,
                             std::string_view politique_contenu, OptionsNavigateur options) {
  plateforme::Prise ecoute;
  try {
    ecoute = plateforme::ecouter_boucle_locale(options.port);
  } catch (const plateforme::ErreurReseau& e) {
    if (e.adresse_occupee()) {
      std::cerr << "Le port " << options.port
                << " de 127.0.0.1 est déjà utilisé : KALDRA Lumessa Pro est peut-être déjà ouvert. "
                   "Fermez l'autre fenêtre ou choisissez un autre port avec --port-local.\n";
    } else {
      std::cerr << "Impossible d'écouter sur 127.0.0.1:" << options.port << " : " << e.what() << "\n";
    }
    // Both kinds of listening failure end with this same code; the text on stderr is what
    // distinguishes them.
    return CODE_PORT_PRIS;
  }

  const auto jeton = http::nouveau_jeton();
  // The port is read back from the socket, before the socket is moved into `servir`, so that the
  // Host check uses the port really bound, the same one as in the URL.
  options.port = plateforme::port_local(ecoute);
  const ServeurNavigateur serveur(magasin, registre, jeton, std::string(politique_contenu));
  const auto url = "http://127.0.0.1:" + std::to_string(plateforme::port_local(ecoute)) + "/?jeton=" + jeton;
  // Une seule ligne sur la sortie standard : c'est elle que lisent les outils de test.
  std::cout << "KALDRA_URL=" << url << std::endl;
  // A supplied `ouvrir_page` wins over `ouvrir`, even when the latter is false. A browser that
  // fails to start is reported without stopping the server, as the printed URL still works.
  if (options.ouvrir_page) {
    options.ouvrir_page(url);
  } else if (options.ouvrir) {
    if (auto erreur = plateforme::lancer_detache(plateforme::commande_ouverture(url))) {
      std::cerr << "Ouverture du navigateur impossible (" << *erreur << ") : ouvrez l'adresse ci-dessus.\n";
    }
  }

  // Sert jusqu'à la fin du processus, avec le front commun (délais, plafonds, Host).
  static const std::atomic<bool> toujours{true};
  // The handler keeps a reference to the local `serveur`, which must therefore stay alive while
  // requests are served. `toujours` is constant and true, so it never signals a stop.
  http::servir(std::move(ecoute), std::make_shared<GestionnaireNavigateur>(serveur),
               std::make_shared<const http::Reglages>(serveur.reglages(options.port)), toujours);
  return 0;
}

} // namespace kaldra::hote
