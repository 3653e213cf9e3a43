// Fenêtre GTK 3 + WebKitGTK 4.1. La page vient de l'hôte (AppelsFenetre::servir) par le schéma
// kaldra://app/ (déclaré sûr et CORS pour que crypto.subtle et IndexedDB marchent),
// le pont passe par un gestionnaire de messages avec réponse.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "plateforme/fenetre.hpp"
#include "plateforme/processus.hpp"

namespace kaldra::plateforme {

namespace {

constexpr const char* SCHEMA = "kaldra";
constexpr std::string_view ORIGINE = "kaldra://app/";
// The same name is written out in SCRIPT_PONT and in the detail of the signal connected in
// executer_fenetre; changing one without the others cuts the bridge.
constexpr const char* NOM_PONT = "kaldraHote";
constexpr guint DELAI_FUMEE_SECONDES = 90;
constexpr auto DELAI_APPELS_EN_COURS = std::chrono::seconds(30);

// Pont côté page : même contrat que dans le mode navigateur (valeur, ou rejet
// avec le texte d'erreur en français).
constexpr const char* SCRIPT_PONT = R"JS((() => {
  const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kaldraHote;
  if (!canal) return;
  const invoke = (commande, args) =>
    canal.postMessage(JSON.stringify({ commande: String(commande), args: args ?? {} })).then(
      (texte) => JSON.parse(texte),
      (e) => { throw (e && typeof e.message === 'string') ? e.message : String(e); });
  Object.defineProperty(window, '__KALDRA_HOTE__', { value: Object.freeze({ invoke }), writable: false, configurable: false });
})();)JS";

// Appels du pont en cours sur leurs fils : à la fermeture de la fenêtre, on les
// laisse finir (un enregistrement coupé laisserait un fichier tronqué).
class AppelsEnCours {
 public:
  // Must run on the window's thread before the worker thread starts; counted from inside the
  // worker, a call could still be unseen when attendre reads zero.
  void commencer() {
    const std::lock_guard garde(verrou_);
    ++nombre_;
  }
  void finir() {
    {
      const std::lock_guard garde(verrou_);
      --nombre_;
    }
    // Notified after the lock is released, so the woken waiter does not immediately block on the
    // mutex.
    fini_.notify_all();
  }
  // Returns when the count reaches zero or the delay runs out, whichever comes first. The result
  // is dropped on purpose: closing goes on even if a call is still running.
  void attendre(std::chrono::seconds delai) {
    std::unique_lock garde(verrou_);
    (void)fini_.wait_for(garde, delai, [this] { return nombre_ == 0; });
  }

 private:
  std::mutex verrou_;
  std::condition_variable fini_;
  int nombre_ = 0;
};

// Lives on the stack of executer_fenetre and reaches the GTK and WebKit callbacks as a raw
// pointer. The two references belong to the caller, who must keep both objects alive until the
// function returns.
struct Etat {
  const ParametresFenetre& parametres;
  const AppelsFenetre& appels;
  WebKitWebView* vue = nullptr;
  GtkWidget* fenetre = nullptr;
  int code_sortie = 0;
  bool fumee_lancee = false;
  // Shared with the detached worker threads: one that outlasts the closing delay can still call
  // finir after this Etat is gone.
  std::shared_ptr<AppelsEnCours> appels_en_cours = std::make_shared<AppelsEnCours>();
};

// The null test comes first because building a string_view from a null pointer is undefined.
bool origine_application(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with(ORIGINE); }

void servir_actif(WebKitURISchemeRequest* requete, gpointer donnee) {
  const auto* etat = static_cast<const Etat*>(donnee);
  const char* uri = webkit_uri_scheme_request_get_uri(requete);
  const char* chemin_brut = webkit_uri_scheme_request_get_path(requete);
  std::string chemin = chemin_brut != nullptr ? chemin_brut : "/";
  if (chemin.empty() || chemin == "/") chemin = "/index.html";

  std::optional<FichierPage> actif;
  if (origine_application(uri)) actif = etat->appels.servir(chemin);
  if (!actif) {
    GError* erreur = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Introuvable : %s", chemin.c_str());
    webkit_uri_scheme_request_finish_error(requete, erreur);
    g_error_free(erreur);
    return;
  }
  const auto taille = static_cast<gint64>(actif->octets.size());
  // GLib libère le tampon quand WebKit a fini de le lire.
  auto octets = std::make_unique<std::string>(std::move(actif->octets));
  // Pointer and length are read before the call below, since the evaluation order of arguments is
  // unspecified and release() could run first, leaving the unique_ptr null.
  const auto* debut = octets->data();
  const auto longueur = octets->size();
  // The string object itself is the user data: its release passes ownership to GBytes, and the
  // callback wraps it in a unique_ptr again to delete it.
  GBytes* donnees = g_bytes_new_with_free_func(
      debut, longueur, [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
      octets.release());
  GInputStream* flux = g_memory_input_stream_new_from_bytes(donnees);
  // The stream holds its own reference to the bytes, and the response later holds one to the
  // stream, so the local references can be dropped straight away.
  g_bytes_unref(donnees);
  WebKitURISchemeResponse* reponse = webkit_uri_scheme_response_new(flux, taille);
  g_object_unref(flux);
  webkit_uri_scheme_response_set_content_type(reponse, actif->type_contenu.c_str());
  webkit_uri_scheme_response_set_status(reponse, 200, nullptr);
  SoupMessageHeaders* en_tetes = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy travels with each file served, as there is no HTTP server in front of the page to
  // add it.
  soup_message_headers_append(en_tetes, "Content-Security-Policy", etat->parametres.politique_contenu.c_str());
  soup_message_headers_append(en_tetes, "Content-Type", actif->type_contenu.c_str());
  soup_message_headers_append(en_tetes, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(reponse, en_tetes); // prend possession des en-têtes
  webkit_uri_scheme_request_finish_with_response(requete, reponse);
  g_object_unref(reponse);
}

// Réponse préparée sur un fil de commande, rendue à la page sur le fil principal.
struct ReponseEnAttente {
  // This reference and the one on the context are taken in recevoir_message and given back at the
  // end of rendre_reponse. The struct has no destructor for them, so deleting it elsewhere would
  // leak both.
  WebKitScriptMessageReply* reponse;
  JSCContext* contexte;
  // Stays false when the command throws, which sends the text down the error branch.
  bool ok = false;
  std::string texte; // JSON de la valeur, ou message d'erreur
};

// Idle callback that settles the page's promise: a value resolves it with JSON text, which
// SCRIPT_PONT parses; an error message rejects it.
gboolean rendre_reponse(gpointer donnee) {
  std::unique_ptr<ReponseEnAttente> r(static_cast<ReponseEnAttente*>(donnee));
  if (r->ok) {
    JSCValue* valeur = jsc_value_new_string(r->contexte, r->texte.c_str());
    webkit_script_message_reply_return_value(r->reponse, valeur);
    g_object_unref(valeur);
  } else {
    webkit_script_message_reply_return_error_message(r->reponse, r->texte.c_str());
  }
  webkit_script_message_reply_unref(r->reponse);
  g_object_unref(r->contexte);
  // Removes the idle source after one run; a second run would receive a pointer already deleted by
  // the unique_ptr above.
  return G_SOURCE_REMOVE;
}

// Receives a bridge message on the window's thread, takes what the reply will need, then hands the
// command to a detached thread. The page gets its answer later through rendre_reponse.
gboolean recevoir_message(WebKitUserContentManager* /*gestionnaire*/, JSCValue* message,
                          WebKitScriptMessageReply* reponse, gpointer donnee) {
  auto* etat = static_cast<Etat*>(donnee);
  // Le pont n'appartient qu'à la page de l'application.
  if (!origine_application(webkit_web_view_get_uri(etat->vue)) || !jsc_value_is_string(message)) {
    // Refusal is answered at once, on this thread, so the page sees a rejected promise and no call
    // is counted.
    webkit_script_message_reply_return_error_message(reponse, "Accès au pont de l'hôte refusé");
    return TRUE;
  }
  // The returned text belongs to GLib: it is copied into a std::string, then given back with
  // g_free.
  gchar* brut = jsc_value_to_string(message);
  std::string texte(brut);
  g_free(brut);

  // The reply and its JavaScript context are used after this handler returns, hence the extra
  // reference on each.
  auto attente = std::make_unique<ReponseEnAttente>(ReponseEnAttente{
      webkit_script_message_reply_ref(reponse), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), false, {}});
  // Les commandes tournent hors du fil de la fenêtre : une écriture lente ne la fige pas.
  etat->appels_en_cours->commencer();
  // The thread owns copies of the function and of the counter and does not capture etat, which may
  // be gone if the closing delay expires first.
  std::thread([attente = std::move(attente), texte = std::move(texte), appeler = etat->appels.appeler,
               appels = etat->appels_en_cours]() mutable {
    try {
      auto reponse = appeler(texte);
      attente->ok = reponse.ok;
      attente->texte = std::move(reponse.texte);
    } catch (const std::exception& e) {
      // An exception leaving a std::thread body would terminate the process; here it becomes an
      // error text for the page.
      attente->texte = std::string("Erreur interne de l'hôte : ") + e.what();
    }
    // Rendue sur le fil de la fenêtre, qui en reprend possession (rendre_reponse).
    g_idle_add(&rendre_reponse, attente.release());
    // Comes after the reply is queued, so a count of zero means that the commands have finished
    // and their answers were handed to the main loop.
    appels->finir();
  }).detach();
  return TRUE;
}

// La fenêtre n'affiche que la page de l'application ; aucun autre document.
gboolean decider_navigation(WebKitWebView* /*vue*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer /*donnee*/) {
  // Other decisions, such as those on responses, are left to WebKit's default handling by
  // returning FALSE.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view cible = uri != nullptr ? uri : "";
  const bool interne = origine_application(uri) || cible.starts_with("about:") || cible.starts_with("blob:") ||
                       cible.starts_with("data:");
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !interne) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Ends the smoke test: prints one result line, sets the exit code and quits the loop. The code is
// 0 only for an object whose "ok" is the boolean true; {"ok":1} or a bare true gives 1.
void fumee_terminee(GObject* objet, GAsyncResult* resultat, gpointer donnee) {
  auto* etat = static_cast<Etat*>(donnee);
  GError* erreur = nullptr;
  JSCValue* valeur = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(objet), resultat, &erreur);
  // A null value means that the script threw or could not run; the details, if given, are in
  // erreur, which must then be freed here.
  if (valeur == nullptr) {
    std::cout << "KALDRA_FUMEE_ERREUR=" << (erreur != nullptr ? erreur->message : "inconnue") << std::endl;
    if (erreur != nullptr) g_error_free(erreur);
    etat->code_sortie = 1;
  } else {
    gchar* json = jsc_value_to_json(valeur, 0);
    std::cout << "KALDRA_FUMEE=" << (json != nullptr ? json : "null") << std::endl;
    g_free(json);
    bool ok = false;
    if (jsc_value_is_object(valeur)) {
      JSCValue* champ = jsc_value_object_get_property(valeur, "ok");
      ok = jsc_value_is_boolean(champ) && jsc_value_to_boolean(champ);
      g_object_unref(champ);
    }
    g_object_unref(valeur);
    etat->code_sortie = ok ? 0 : 1;
  }
  gtk_main_quit();
}

void chargement_change(WebKitWebView* vue, WebKitLoadEvent evenement, gpointer donnee) {
  auto* etat = static_cast<Etat*>(donnee);
  // The flag limits the script to one run, even if the page finishes loading again, for example
  // after a reload.
  if (evenement != WEBKIT_LOAD_FINISHED || !etat->parametres.script_fumee || etat->fumee_lancee) return;
  etat->fumee_lancee = true;
  // Le test vérifie aussi que la fenêtre refuse de passer sous sa taille minimale.
  gtk_window_resize(GTK_WINDOW(etat->fenetre), 100, 100);
  // The length -1 tells WebKit that the script is null-terminated. The call returns at once; the
  // result comes through fumee_terminee.
  webkit_web_view_call_async_javascript_function(vue, etat->parametres.script_fumee->c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, &fumee_terminee, etat);
}

gboolean chargement_echoue(WebKitWebView* /*vue*/, WebKitLoadEvent /*evenement*/, gchar* uri, GError* erreur,
                           gpointer donnee) {
  auto* etat = static_cast<Etat*>(donnee);
  std::cerr << "Chargement impossible de " << (uri != nullptr ? uri : "?") << " : "
            << (erreur != nullptr ? erreur->message : "?") << std::endl;
  // Without a smoke script the failure is only logged and the window stays open; with one, waiting
  // for a page that did not load would be pointless.
  if (etat->parametres.script_fumee) {
    etat->code_sortie = 1;
    gtk_main_quit();
  }
  return FALSE;
}

gboolean delai_fumee_depasse(gpointer donnee) {
  auto* etat = static_cast<Etat*>(donnee);
  std::cout << "KALDRA_FUMEE_ERREUR=délai dépassé" << std::endl;
  // Code 2 sets a timeout apart from a failed script or load, which give 1.
  etat->code_sortie = 2;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void poser_icone(GtkWindow* fenetre, const AppelsFenetre& appels) {
  // The first file found ends the search, whether or not it decodes; the 512 version is tried only
  // when the 256 one is missing. With neither, no icon is set.
  for (const char* chemin : {"/medias/logos/logo-256.png", "/medias/logos/logo-512.png"}) {
    auto actif = appels.servir(chemin);
    if (!actif) continue;
    GdkPixbufLoader* chargeur = gdk_pixbuf_loader_new();
    // The loader must be closed before its image is used: closing tells it that the data is
    // complete and reports a truncated file.
    if (gdk_pixbuf_loader_write(chargeur, reinterpret_cast<const guchar*>(actif->octets.data()), actif->octets.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(chargeur, nullptr)) {
      gtk_window_set_icon(fenetre, gdk_pixbuf_loader_get_pixbuf(chargeur));
    }
    g_object_unref(chargeur);
    return;
  }
}

} // namespace

void relier_console_parente() {}

// Builds everything in dependency order: context and scheme, bridge, view, window. It then loads
// the page and blocks in the GTK loop. After the loop come the wait for running commands and the
// fermee callback, and the exit code is returned.
int executer_fenetre(const ParametresFenetre& parametres, const AppelsFenetre& appels) {
  if (!gtk_init_check(nullptr, nullptr)) {
    throw std::runtime_error("affichage graphique indisponible (ni DISPLAY ni WAYLAND_DISPLAY utilisables)");
  }
  Etat etat{parametres, appels};

  const auto donnees = parametres.dossier_donnees.string();
  const auto cache = (parametres.dossier_donnees / "cache").string();
  WebKitWebsiteDataManager* gestionnaire_donnees = webkit_website_data_manager_new(
      "base-data-directory", donnees.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* contexte = webkit_web_context_new_with_website_data_manager(gestionnaire_donnees);
  g_object_unref(gestionnaire_donnees);
  // Registered before the view loads anything, since the start document itself comes through this
  // scheme.
  webkit_web_context_register_uri_scheme(contexte, SCHEMA, &servir_actif, &etat, nullptr);
  WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte);
  webkit_security_manager_register_uri_scheme_as_secure(securite, SCHEMA);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, SCHEMA);

  WebKitUserContentManager* contenu = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(contenu, NOM_PONT, nullptr)) {
    throw std::runtime_error("pont de l'hôte : enregistrement du gestionnaire de messages impossible");
  }
  // The detail after "::" selects the handler name registered above; messages for another name
  // would not reach this callback.
  g_signal_connect(contenu, "script-message-with-reply-received::kaldraHote", G_CALLBACK(&recevoir_message), &etat);
  const gchar* const autorises[] = {"kaldra://app/*", nullptr};
  // Injected at document start, so window.__KALDRA_HOTE__ exists before the page's own scripts
  // run. The address list and the top-frame setting keep it out of other pages and of iframes.
  WebKitUserScript* script = webkit_user_script_new(SCRIPT_PONT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, autorises, nullptr);
  webkit_user_content_manager_add_script(contenu, script);
  webkit_user_script_unref(script);

  // Context and content manager are construct-only properties of the view, so both are passed at
  // creation; the view then keeps its own references and the local ones can go.
  etat.vue = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexte, "user-content-manager", contenu, nullptr));
  g_object_unref(contenu);
  g_object_unref(contexte);
  WebKitSettings* reglages = webkit_web_view_get_settings(etat.vue);
  webkit_settings_set_enable_developer_extras(reglages, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(reglages, FALSE);
  g_signal_connect(etat.vue, "decide-policy", G_CALLBACK(&decider_navigation), &etat);
  g_signal_connect(etat.vue, "load-changed", G_CALLBACK(&chargement_change), &etat);
  g_signal_connect(etat.vue, "load-failed", G_CALLBACK(&chargement_echoue), &etat);

  GtkWidget* fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  etat.fenetre = fenetre;
  gtk_window_set_title(GTK_WINDOW(fenetre), parametres.titre.c_str());
  gtk_window_set_default_size(GTK_WINDOW(fenetre), parametres.largeur, parametres.hauteur);
  GdkGeometry geometrie{};
  geometrie.min_width = parametres.largeur_min;
  geometrie.min_height = parametres.hauteur_min;
  // The minimum size is a hint to the window manager; chargement_change puts it to the test by
  // asking for 100 by 100.
  gtk_window_set_geometry_hints(GTK_WINDOW(fenetre), nullptr, &geometrie, GDK_HINT_MIN_SIZE);
  poser_icone(GTK_WINDOW(fenetre), appels);
  gtk_container_add(GTK_CONTAINER(fenetre), GTK_WIDGET(etat.vue));
  // Closing the window destroys it, which ends gtk_main below and lets the shutdown steps run.
  g_signal_connect(fenetre, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);

  // Started before the load, so the 90 seconds cover loading the page as well as running the
  // script.
  if (parametres.script_fumee) g_timeout_add_seconds(DELAI_FUMEE_SECONDES, &delai_fumee_depasse, &etat);
  webkit_web_view_load_uri(etat.vue, (std::string(ORIGINE) + parametres.document).c_str());
  gtk_widget_show_all(fenetre);
  gtk_main();
  // Must precede fermee: commands already started get up to 30 seconds to finish before the host
  // is told to shut down its side.
  etat.appels_en_cours->attendre(DELAI_APPELS_EN_COURS);
  // An empty std::function would throw when called, so the callback is optional.
  if (appels.fermee) appels.fermee();
  // Remains 0 after an ordinary close; only the smoke test callbacks change it.
  return etat.code_sortie;
}

bool vue_web_integree() { return true; }

// Les services de la fenêtre d'application de Windows n'existent pas ici : la vue web est intégrée.
bool fenetre_application_disponible() { return false; }

// Reports failure through the returned text; the closing callback is dropped without being called.
std::optional<std::string> ouvrir_fenetre_application(const std::string&, const std::filesystem::path&,
                                                      std::function<void()>) {
  return "fenêtre d'application indisponible sous Linux";
}

// No console holds the host here: the callback is ignored and the function returns once the opener
// is launched. On failure, the address is printed so the user can open it by hand.
void ouvrir_page_avec_console(const std::string& url, std::function<void()>) {
  if (auto erreur = lancer_detache(commande_ouverture(url))) {
    std::cerr << "Ouverture du navigateur impossible (" << *erreur << ") : ouvrez " << url << "\n";
  }
}

void afficher_message(std::string_view titre, std::string_view texte) { std::cerr << titre << " : " << texte << "\n"; }

void quitter_aussitot(int code) {
  std::cout.flush();
  std::cerr.flush();
  // _Exit runs no destructors or atexit handlers and may leave buffered output unwritten, which is
  // why both streams are flushed first.
  std::_Exit(code);
}

} // namespace kaldra::plateforme
