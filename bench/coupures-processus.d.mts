export declare function hasard(g: number): () => number;
export declare function processusDeSession(sid: number): number[];
export declare function tuerSession(sid: number): Promise<void>;
