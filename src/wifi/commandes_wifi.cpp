// Les commandes du serveur local, branchées sur le registre de l'hôte.
#include "wifi/commandes_wifi.hpp"

#include "wifi/runtime.hpp"

namespace kaldra::wifi {

namespace {

// Binds the local server's functions to named commands in the host's registry: a call goes from
// JSON arguments, through a converter where needed, to the runtime and comes back as JSON. The
// handlers share one WifiRuntime, and ArretServeurWifi can hold it too, to stop the server on
// exit. A missing key throws in both argument readers, but a value that is not text becomes an
// empty string whereas a bad port is refused.
std::string argument_texte(const nlohmann::json& arguments, const char* nom) {
  const auto& v = arguments.at(nom);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Null gives port 0, while -1, 70000 or a float such as 8080.0 throws. The signed branch accepts
// integers built from signed C++ values, which nlohmann stores apart from unsigned ones.
std::uint16_t argument_port(const nlohmann::json& arguments) {
  const auto& v = arguments.at("port");
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 65535)
    return static_cast<std::uint16_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 65535) {
    return static_cast<std::uint16_t>(v.get<std::int64_t>());
  }
  if (v.is_null()) return 0;
  throw hote::ErreurCommande("Argument invalide pour la commande demarrer_serveur_wifi : port");
}

} // namespace

std::shared_ptr<WifiRuntime> creer_wifi_runtime() { return std::make_shared<WifiRuntime>(); }

void ArretServeurWifi::arreter() noexcept {
  // The flag is raised before the stop is tried, so the destructor does nothing after an explicit
  // call, and a stop that threw is not tried again.
  if (arrete_.exchange(true) || !runtime_) return;
  try {
    arreter_serveur(*runtime_);
  } catch (...) { // NOLINT(bugprone-empty-catch) : rien à faire à la sortie
  }
}

void enregistrer_commandes_wifi(hote::RegistreCommandes& registre, std::shared_ptr<WifiRuntime> runtime,
                                const hote::MagasinActifs& magasin) {
  // The runtime must not be null here. Each lambda below copies the shared_ptr, which keeps the
  // runtime alive as long as its handler exists.
  runtime->magasin = &magasin;
  registre.enregistrer({"demarrer_serveur_wifi", {"port", "snapshotJson"}, [runtime](const nlohmann::json& a) {
                          return nlohmann::json(
                              demarrer_serveur(runtime, argument_port(a), argument_texte(a, "snapshotJson")));
                        }});
  registre.enregistrer({"arreter_serveur_wifi", {}, [runtime](const nlohmann::json&) {
                          arreter_serveur(*runtime);
                          return nlohmann::json(nullptr);
                        }});
  registre.enregistrer(
      {"etat_serveur_wifi", {}, [runtime](const nlohmann::json&) { return nlohmann::json(etat_serveur(*runtime)); }});
  registre.enregistrer({"maj_snapshot_wifi", {"snapshotJson"}, [runtime](const nlohmann::json& a) {
                          return nlohmann::json(maj_snapshot(*runtime, argument_texte(a, "snapshotJson")));
                        }});
  registre.enregistrer({"maj_tables_wifi", {"partielJson"}, [runtime](const nlohmann::json& a) {
                          return nlohmann::json(maj_tables(*runtime, argument_texte(a, "partielJson")));
                        }});
  registre.enregistrer(
      {"tirer_mutations_wifi", {}, [runtime](const nlohmann::json&) { return nlohmann::json(tirer(*runtime)); }});
  registre.enregistrer({"acquitter_mutations_wifi", {"op_uuids"}, [runtime](const nlohmann::json& a) {
                          // Passed on as raw JSON: only a missing key is caught at this point.
                          acquitter(*runtime, a.at("op_uuids"));
                          return nlohmann::json(nullptr);
                        }});
  registre.enregistrer({"revoquer_session_wifi", {"token"}, [runtime](const nlohmann::json& a) {
                          revoquer(*runtime, argument_texte(a, "token"));
                          return nlohmann::json(nullptr);
                        }});
}

} // namespace kaldra::wifi
