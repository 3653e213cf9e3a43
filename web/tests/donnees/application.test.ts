import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { VERSION_APPLICATION } from '../../src/donnees/application';

// La page, l'hôte (CMakeLists.txt → version.hpp) et le paquet npm annoncent la même version :
// un collaborateur compare celle de l'instantané, la sauvegarde et « À propos » l'affichent.
describe('version publique', () => {
  it('est la même pour la page, le projet CMake et web/package.json', () => {
    const cmake = readFileSync(new URL('../../../CMakeLists.txt', import.meta.url), 'utf8');
    const paquet = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8'));
    expect(cmake.match(/^project\(kaldra_lumessa VERSION ([0-9.]+)/m)?.[1]).toBe(VERSION_APPLICATION);
    expect(paquet.version).toBe(VERSION_APPLICATION);
  });
});
