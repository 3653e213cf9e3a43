import { describe, expect, it } from 'vitest';
import { sans_chevauchement } from '../../../src/interface/coquille/branchements';

describe('cycle du partage sans chevauchement', () => {
  it('un appel pendant un cycle est ignoré ; le suivant repart ; une panne ne bloque pas', async () => {
    let appels = 0;
    let liberer: () => void = () => undefined;
    let echouer = false;
    const cycle = sans_chevauchement(() => {
      appels++;
      if (echouer) return Promise.reject(new Error('hôte muet'));
      return new Promise<void>((ok) => (liberer = ok));
    });
    const premier = cycle();
    await cycle(); // pendant le premier : ignoré
    expect(appels).toBe(1);
    liberer();
    await premier;
    echouer = true;
    await expect(cycle()).resolves.toBeUndefined();
    echouer = false;
    const troisieme = cycle();
    expect(appels).toBe(3);
    liberer();
    await troisieme;
  });
});
