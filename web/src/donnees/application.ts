// Identité constante de l'application : nom, identifiant de paquet et version publique.
// La version suit celle du projet (CMakeLists.txt) et de web/package.json.
export const NOM_APPLICATION = 'KALDRA Lumessa Pro';
export const IDENTIFIANT_PAQUET = 'com.kaldra.lumessa';
export const VERSION_APPLICATION = '1.0.1';
